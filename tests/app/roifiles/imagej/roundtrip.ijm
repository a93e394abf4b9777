// Run by tst_imagej with ImageJ in batch mode: imagej -batch roundtrip.ijm DIR
//
// 1. ImageJ writes ROIs of every kind into DIR/imagej (a RoiSet.zip and
//    single .roi files) and notes in DIR/imagej.txt, one line each, how it
//    sees them: "write LABEL TYPE x,y x,y ...", TYPE being selectionType().
//    For an oval it also notes "wand LABEL 4 x,y ...": the outline the wand
//    traces around its filled mask, which is ImageJ's integer polygon of it.
// 2. ImageJ opens the files Fociscope wrote into DIR/fociscope and notes
//    "read NAME TYPE x,y ..." for each ROI in them.
// A macro error opens a dialog and waits: the test runs this under a time limit.
var out = "";
dir = getArgument();

function note(kind, label) {
  getSelectionCoordinates(xs, ys);
  out = out + kind + " " + label + " " + selectionType();
  for (i = 0; i < xs.length; i++)
    out = out + " " + d2s(xs[i], 6) + "," + d2s(ys[i], 6);
  out = out + "\n";
}

function keep(label) {
  Roi.setName(label);
  roiManager("Add");
  note("write", label);
}

// The oval's integer polygon, traced on a mask of it.
function wand(label, x, y, w, h) {
  newImage("mask", "8-bit black", 64, 48, 1);
  makeOval(x, y, w, h);
  setColor(255);
  fill();
  run("Select None");
  doWand(x + floor(w / 2), y + floor(h / 2));
  note("wand", label);
  close();
}

// ---- 1. ImageJ writes ----
newImage("fov", "8-bit black", 64, 48, 1);
makePolygon(1, 2, 30, 4, 20, 40);
keep("polygon");
saveAs("Selection", dir + "/imagej/polygon.roi");
makeSelection("polygon", newArray(2.5, 40.25, 33.75, 63.5), newArray(3.5, 5, 30.5, 47.75));
keep("subpixel");
makeSelection("freehand", newArray(5, 9, 14, 16, 12, 6), newArray(30, 27, 29, 36, 41, 38));
keep("freehand");
makeRectangle(0, 0, 64, 48);
keep("wholeimage");
makeRectangle(5, 6, 20, 10);
keep("rectangle");
makeOval(3, 4, 9, 7);
keep("oval");
saveAs("Selection", dir + "/imagej/oval.roi");
wand("oval", 3, 4, 9, 7);
makeOval(40, 20, 24, 28);
keep("edgeoval");
wand("edgeoval", 40, 20, 24, 28);
makePoint(10, 12);
keep("point");
makeSelection("point", newArray(20, 21, 2.5, 63.7), newArray(30, 30, 3.5, 47.9));
keep("multipoint");
saveAs("Selection", dir + "/imagej/multipoint.roi");
makeLine(1, 2, 20, 30);
keep("line");
makeLine(1, 1, 10, 10, 20, 5);
keep("polyline");
makeText("cell 1", 5, 5);
keep("text");
makeRectangle(2, 2, 5, 5);
setKeyDown("shift");
makeOval(20, 20, 8, 8);
setKeyDown("none");
keep("composite");
// A traced outline: the wand around a blob with a notch.
newImage("blob", "8-bit black", 64, 48, 1);
makeRectangle(40, 6, 10, 8);
setColor(255);
fill();
makeRectangle(44, 14, 3, 4);
fill();
run("Select None");
doWand(41, 7);
selectImage("fov");
run("Restore Selection");
keep("traced");
roiManager("Save", dir + "/imagej/RoiSet.zip");

// ---- 2. ImageJ reads Fociscope's files ----
roiManager("reset");
newImage("wide", "8-bit black", 40000, 48, 1);
open(dir + "/fociscope/cell.roi");
note("read", "cell.roi");
open(dir + "/fociscope/points.roi");
note("read", "points.roi");
roiManager("Open", dir + "/fociscope/RoiSet.zip");
for (r = 0; r < roiManager("count"); r++) {
  roiManager("select", r);
  note("read", "RoiSet.zip:" + Roi.getName);
}
File.saveString(out, dir + "/imagej.txt");
