// Run by tst_imagej with ImageJ in batch mode: imagej -batch masks.ijm DIR
//
// ImageJ makes outlines whose pixels it does not take from integer vertices
// (spline-fitted polygons, rectangles and ovals with real bounds) and
// points with real coordinates, saves them in DIR/masks.zip and notes in
// DIR/masks.txt, one line each:
//   "mask LABEL AREA x,y x,y ..."  the pixels of the outline's mask;
//   "point LABEL x,y"              the pixel a point's measurement reads,
//                                  from an image whose value is x + 1000 y.
var out = "";
dir = getArgument();
newImage("ramp", "32-bit black", 1000, 1000, 1);
run("Macro...", "code=v=x+1000*y");

function mask(label) {
  Roi.setName(label);
  roiManager("Add");
  Roi.getContainedPoints(xs, ys);
  getStatistics(area);
  out = out + "mask " + label + " " + area;
  for (i = 0; i < xs.length; i++)
    out = out + " " + xs[i] + "," + ys[i];
  out = out + "\n";
}

makePolygon(500, 500, 600, 520, 620, 600, 540, 640, 480, 580);
run("Fit Spline");
mask("spline");
makeSelection("freehand", newArray(100.5, 160.25, 190, 150, 90), newArray(100, 90.5, 150, 210.75, 160));
run("Fit Spline");
mask("subpixelspline");
makeRectangle(40.25, 60.75, 30.5, 20.5);
mask("rectangle");
makeRectangle(700.75, 60.25, 30.25, 20.75);
mask("rectangle2");
makeOval(301.5, 420.5, 40.5, 30.5);
mask("oval");
makeOval(10.4, 810.6, 7.3, 9.5);
mask("oval2");

// The last point lies in the image's last half pixel, which ImageJ
// measures past the border; Fociscope takes the last pixel.
xs = newArray(21.5, 22.5, 12.8333, 40.49, 40.5, 7.25, 999.5);
ys = newArray(12.8333, 30.5, 11.5, 2.5, 3.5, 8.75, 0.5);
for (i = 0; i < xs.length - 1; i++) {
  makePoint(xs[i], ys[i]);
  v = getValue("Mean");
  out = out + "point " + i + " " + (v % 1000) + "," + floor(v / 1000) + "\n";
}
makeSelection("point", xs, ys);
Roi.setName("points");
roiManager("Add");
roiManager("Save", dir + "/masks.zip");
File.saveString(out, dir + "/masks.txt");
