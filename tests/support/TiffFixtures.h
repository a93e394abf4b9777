/*
 * Runs an external script that writes TIFF files and a JSON manifest into a folder, then turns the
 * manifest into fixtures holding the expected header, channel mappings and decoded planes.
 * Problems with the tools or the script come back as text in the result rather than as an
 * exception, so callers look at that text before using the files.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RunProcess.h"
#include "TestPaths.h"

namespace fociscope::test {

/// \brief Microscope TIFFs written by independent writers (tifffile, tiffcp,
/// ImageJ, ImageMagick; tests/lib/qvTiffImage/fixtures.py) with what tifffile
/// decodes in them, reduced to 16 bits. Users link fociscopeTiffFixtures.
struct tTiffFixturePlane {
  std::int32_t Channel = 0;
  std::int32_t Z = 0; // -1: the maximum over Z
  std::int32_t T = 0;
  std::vector<std::uint16_t> Samples;
};

struct tTiffFixture {
  std::string Name;
  std::string File;
  QJsonObject Header; // as info --json prints it, without "unit"
  std::vector<tTiffFixturePlane> Planes;
  std::vector<std::pair<double, double>> Mappings; // lo, hi per channel
};

struct tTiffFixtures {
  // Empty on success; when it is set, Files is empty.
  std::string Failure; // why the writers did not finish
  std::vector<tTiffFixture> Files;
};

/// Writes the fixtures into `dir` (once per call) and reads them back.
inline tTiffFixtures WriteTiffFixtures(const std::string &dir) {
  tTiffFixtures result;
  // The macro is a string listing what is missing, so a nonzero first character means at least one
  // tool is absent.
  if (*FOCISCOPE_TIFF_FIXTURES_MISSING) {
    result.Failure = "the fixture writers were not found when the project was configured:" +
                     std::string(FOCISCOPE_TIFF_FIXTURES_MISSING) + " (scripts/install-deps.sh installs them)";
    return result;
  }
  // Deletes whatever the folder held, so a manifest from an earlier run cannot pass for this
  // one's. Creating the home subfolder also creates `dir`, which RunShell needs for its capture
  // files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/home");
  std::string imagej = "'" FOCISCOPE_TIMEOUT "' 180 '" FOCISCOPE_XVFB_RUN "' -a -s '-screen 0 640x480x24' '";
  imagej += FOCISCOPE_JAVA "' -Duser.home='" + dir + "/home' -jar '" FOCISCOPE_IMAGEJ_JAR "' -batch";
  std::string command = "'" FOCISCOPE_PYTHON3 "' '" + SourcePath("tests/lib/qvTiffImage/fixtures.py") + "' '" + dir;
  // The ImageJ command goes inside double quotes, so the script receives it as one argument with
  // its inner single quotes intact.
  command += "' '" FOCISCOPE_TIFFCP "' '" FOCISCOPE_CONVERT "' \"" + imagej + "\"";
  const Outcome run = RunShell(command, dir);
  const QJsonDocument manifest =
      QJsonDocument::fromJson(QByteArray::fromStdString(ReadFileBytes(dir + "/manifest.json")));
  // A manifest that cannot be read arrives as empty bytes, which parse to a null document and fail
  // the array test.
  if (run.exitCode != 0 || !manifest.isArray()) {
    result.Failure = "the fixture writers did not finish (exit " + std::to_string(run.exitCode) +
                     "; scripts/install-deps.sh installs them):\n" + run.out + run.err;
    return result;
  }
  for (const QJsonValue &value : manifest.array()) {
    const QJsonObject entry = value.toObject();
    tTiffFixture fixture;
    fixture.Name = entry["name"].toString().toStdString();
    fixture.File = entry["file"].toString().toStdString();
    fixture.Header = entry["header"].toObject();
    for (const QJsonValue &m : entry["mapping"].toArray())
      fixture.Mappings.emplace_back(m.toObject()["lo"].toDouble(), m.toObject()["hi"].toDouble());
    for (const QJsonValue &p : entry["planes"].toArray()) {
      const QJsonObject plane = p.toObject();
      // The manifest's path is used as it stands, without `dir` in front. An unreadable file gives
      // a plane with no samples, not a failure.
      const std::string bytes = ReadFileBytes(plane["file"].toString().toStdString());
      tTiffFixturePlane expected{plane["channel"].toInt(), plane["z"].toInt(), plane["t"].toInt(), {}};
      expected.Samples.resize(bytes.size() / 2);
      // Samples are stored low byte first: 0x34 0x12 becomes 0x1234. Going through unsigned char
      // keeps bytes from 0x80 up from being sign-extended into the other half.
      for (std::size_t i = 0; i < expected.Samples.size(); ++i)
        expected.Samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
      fixture.Planes.push_back(std::move(expected));
    }
    result.Files.push_back(std::move(fixture));
  }
  return result;
}

} // namespace fociscope::test
