#include "tools/sample_data/sample_data_set.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_front_end.h"
#include "tools/sample_data/sample_interface.h"
#include "tools/sample_data/sample_palette.h"
#include "tools/sample_data/sample_sounds.h"
#include "tools/sample_data/sample_tables.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::tools {
namespace {

// The five packs in the order the loader searches them (the last one wins).
constexpr const char* kBitmapPacks[] = {"load_screen", "base", "landscape", "skies", "res_640x480"};
constexpr const char* kTileZero = "Tile Zero";

// Terrain families of the sample packs: base name, member count, first palette index.
struct SampleFamily {
  const char* base;
  int members;
  int first_index;
};
constexpr SampleFamily kSampleFamilies[] = {
    {"1silt", 10, 20}, {"3grass", 4, 110}, {"brownmud", 3, 90}, {"Gdt", 2, 70}, {"darkrock", 5, 130},
};

std::string Numbered(const std::string& base, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return base + digits;
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A box body with an eye marker half a unit above its top and a team texture on its top.
ShapeSpec SampleVehicleShape(const std::string& name, const std::array<double, 3>& half_sizes) {
  ShapeSpec shape = BoxShape(name, "tankbody", half_sizes);
  shape.textures.push_back("ramp1");
  shape.second_mesh.polygons[2].texture = 1;
  shape.first_mesh.polygons[2].texture = 1;
  const ShapeMarkerSpec eye{"eye", {0.0, 0.5, half_sizes[2] + 0.5}};
  shape.second_mesh.markers.push_back(eye);
  shape.first_mesh.markers.push_back(eye);
  return shape;
}

// A pad the scripted server stands on the land at its origin: a slab a
// quarter unit proud of the land there, 10 units square, with the team's
// texture on top; a vehicle stood on it rests on its top.
ShapeSpec SamplePadShape(const std::string& name, const std::string& texture) {
  constexpr double kHalfSide = 5.0;
  constexpr double kHalfThickness = 0.5;
  constexpr double kTop = 0.25;
  ShapeSpec shape = BoxShape(name, texture, {kHalfSide, kHalfSide, kHalfThickness});
  for (ShapeMeshSpec* mesh : {&shape.first_mesh, &shape.second_mesh}) {
    for (auto& vertex : mesh->vertices) vertex[2] += kTop - kHalfThickness;
    for (ShapeMarkerSpec& marker : mesh->markers) marker.position[2] += kTop - kHalfThickness;
    mesh->polygons[2].texture = 1;
  }
  shape.textures.push_back("ramp1");
  return shape;
}

// Rolling hills: a sum of a few waves, heights in tenths so the text is exact.
double SampleHeight(int c, int r) {
  const double x = c / 128.0;
  const double y = r / 128.0;
  return 40.0 * std::sin(x * 6.2832 * 1.5) * std::cos(y * 6.2832) + 25.0 * std::sin((x + y) * 6.2832 * 3.0) +
         60.0 * std::exp(-((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5)) * 20.0);
}

// Cells take tags by height band, with a composite tag on the slopes between bands.
int SampleTag(int c, int r) {
  const double h = SampleHeight(c, r);
  if (h > 70.0) return 1;  // rock tops
  if (h > 50.0) return 6;  // rock over silt
  if (h > 20.0) return 2;  // silt over grass
  if (h > 0.0) return ((c / 8 + r / 8) % 2 == 0) ? 3 : 4;
  if (h > -30.0) return 5;  // mud
  return 0;                 // grass hollows
}

// Corner template 13 of sets 1 and 3, which the sample map's composites use:
// the layer covers the half of the cell above its diagonal at every level.
void AddSampleDiagonalTemplates(StoredZipWriter& zip) {
  std::vector<std::vector<std::uint8_t>> levels;
  for (int side = 1; side <= 16; side *= 2) {
    const auto n = static_cast<std::size_t>(side);
    std::vector<std::uint8_t> level(n * n);
    for (std::size_t y = 0; y < n; ++y) {
      for (std::size_t x = 0; x < n; ++x) level[y * n + x] = x + y < n ? 0xFF : 0x00;
    }
    levels.push_back(std::move(level));
  }
  const std::vector<std::uint8_t> bytes = EncodeMipBitmap(levels);
  zip.Add("1template013", bytes);
  zip.Add("3template013", bytes);
}

// The effect textures: small solid bitmaps, each frame of an animation its own colour. "Ht011"
// is left out so the effects meet a missing frame.
void AddSampleEffectTextures(StoredZipWriter& zip) {
  const std::pair<const char*, int> animations[] = {
      {"warp", 24},      {"warprepeat", 27}, {"warppush", 48}, {"lightred", 6}, {"lightblue", 6},
      {"lightwhite", 6}, {"Ht", 10},         {"Ms", 17},       {"flak", 15},    {"x", 18},
      {"spk", 18},       {"cnk", 16},        {"shockred", 5},  {"shockblue", 5}};
  int index = 1;
  for (const auto& [base, frames] : animations) {
    for (int n = 1; n <= frames; ++n) {
      zip.Add(Numbered(base, n), EncodeSolidMipBitmap(1, static_cast<std::uint8_t>(index++ % 255 + 1)));
    }
  }
  for (const char* name : {"fire/1", "shotred", "shotblue", "gunblast_side1", "gunblast_side2", "gunblast_side3",
                           "gunblast_front1", "gunblast_front2", "gunblast_front3"}) {
    zip.Add(name, EncodeSolidMipBitmap(2, static_cast<std::uint8_t>(index++ % 255 + 1)));
  }
  // Palette index 0 in the corners: see-through.
  zip.Add("contrail_head1", EncodeFlatBitmap(2, 2, {0, 90, 90, 0}));
}

}  // namespace

std::string SampleLandText() {
  std::ostringstream out;
  out << kSampleLandSide << " x " << kSampleLandSide << "\n";
  out << kSampleLandExtent << "x" << kSampleLandExtent << "\n";
  char line[48];
  for (int r = 0; r < kSampleLandSide; ++r) {
    for (int c = 0; c < kSampleLandSide; ++c) {
      std::snprintf(line, sizeof line, "%d %.1f\n", SampleTag(c, r), SampleHeight(c, r));
      out << line;
    }
  }
  return out.str();
}

std::string SampleTagmapText() {
  return "# terrain tags of the sample map\n"
         "grass\n"                                    // 0
         "rock plain\n"                               // 1
         "+ a 1silt001 15 b 3grass001 3\n"            // 2
         "+ a 3grass002 15 b 1silt003 12 c rock 1\n"  // 3
         "+ a brownmud002 15 b Gdt001 6\n"            // 4
         "brownmud003\n"                              // 5: single tags are never resolved
         "+ a rock 6 b darkrock001 9\n";              // 6
}

void WriteBinaryFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("Cannot write " + path.string());
}

void WriteSamplePalette(const std::filesystem::path& root) { WriteBinaryFile(root / "palette0", SamplePaletteBytes()); }

void WriteSampleBitmapPacks(const std::filesystem::path& root, bool diagonal_templates) {
  for (const char* pack : kBitmapPacks) {
    StoredZipWriter zip;
    const std::string name = pack;
    if (name == "base") {
      zip.Add("Tile Zero", EncodeSolidMipBitmap(3, 85));
      zip.Add("crate", EncodeSolidMipBitmap(4, 60));
      zip.Add("cdtex/dark_marble", EncodeSolidMipBitmap(4, 5));
      // Team textures of the tanks; "ramp1G" is left out so it falls back to the placeholder.
      zip.Add("ramp1", EncodeSolidMipBitmap(3, 150));
      zip.Add("ramp1R", EncodeSolidMipBitmap(3, 40));
      zip.Add("tankbody", EncodeSolidMipBitmap(3, 100));
      AddSampleEffectTextures(zip);
    } else if (name == "landscape") {
      zip.Add("grass", EncodeSolidMipBitmap(5, 121));
      zip.Add("rock", EncodeSolidMipBitmap(5, 10));
      for (const SampleFamily& family : kSampleFamilies) {
        for (int n = 1; n <= family.members; ++n) {
          zip.Add(Numbered(family.base, n), EncodeSolidMipBitmap(4, static_cast<std::uint8_t>(family.first_index + n)));
        }
      }
      // A member after a gap: never part of its family.
      zip.Add("Gdt004", EncodeSolidMipBitmap(4, 77));
      // Corner templates of set 1, all but the last few.
      for (int n = 1; n <= 12; ++n) {
        zip.Add("1template" + Numbered("", n), EncodeSolidMipBitmap(4, static_cast<std::uint8_t>(200 + n)));
      }
      if (diagonal_templates) AddSampleDiagonalTemplates(zip);
    } else if (name == "skies") {
      zip.Add("aurora", EncodeSolidMipBitmap(6, 180));
      for (int n = 1; n <= 32; ++n)
        zip.Add(Numbered("aurora", n), EncodeSolidMipBitmap(3, static_cast<std::uint8_t>(160 + n)));
    } else if (name == "res_640x480") {
      std::vector<std::uint8_t> pointer(std::size_t{16} * 16, 0);
      for (std::size_t i = 0; i < 16; ++i) pointer[i * 16 + i] = 18;
      zip.Add("mousepointer", EncodeFlatBitmap(16, 16, pointer, true, 0, 0));
      // Hides the "crate" of "base": the last pack wins.
      zip.Add("crate", EncodeSolidMipBitmap(4, 61));
    } else {
      zip.Add("title", EncodeFlatBitmap(4, 4, std::vector<std::uint8_t>(16, 30)));
    }
    AddSampleInterfaceImages(name, zip);
    WriteBinaryFile(root / "bitmaps" / (name + ".zip"), zip.Finish());
  }
}

void WriteSampleShapes(const std::filesystem::path& root) {
  StoredZipWriter zip;
  for (const auto& [name, texture, half] :
       {std::tuple{"crate", "crate", 2.0}, std::tuple{"tower", "rock", 8.0}, std::tuple{"bunker", "tankbody", 5.0}}) {
    zip.Add(name, EncodeShape(BoxShape(name, texture, half)));
  }
  // The Tank a 3-unit cube, the Scout lower and longer.
  for (const char* name : {"tank_1", "tank_2"}) zip.Add(name, EncodeShape(SampleVehicleShape(name, {1.5, 1.5, 1.5})));
  for (const char* name : {"scout_1", "scout_2"}) {
    zip.Add(name, EncodeShape(SampleVehicleShape(name, {2.0, 1.25, 0.75})));
  }
  zip.Add(kTileZero, EncodeShape(BoxShape(kTileZero, kTileZero, 1.0)));
  // What the scripted server places besides the vehicles: the pads of both
  // teams ("_2" is team 1's), cargo and the uplinks.
  for (const char* name : {"refuel_1", "refuel_2"}) zip.Add(name, EncodeShape(SamplePadShape(name, "crate")));
  for (const char* name : {"repair_1", "repair_2"}) {
    zip.Add(name, EncodeShape(SamplePadShape(name, "cdtex/dark_marble")));
  }
  zip.Add("cargo", EncodeShape(BoxShape("cargo", "crate", 1.0)));
  // A pylon in its team's colour: the team texture takes the entity's team.
  for (const char* name : {"uplinkred", "uplinkblue"})
    zip.Add(name, EncodeShape(BoxShape(name, "ramp1", {0.75, 0.75, 2.0})));
  WriteBinaryFile(root / "shapes.zip", zip.Finish());
}

void WriteSampleMap(const std::filesystem::path& root) {
  const std::filesystem::path folder = root / "maps" / kSampleMapName;
  WriteTextFile(folder / "land", SampleLandText());
  WriteTextFile(folder / "tagmap2", SampleTagmapText());
  WriteTextFile(folder / "start_script",
                "# map start-up\n"
                "game_type melee\n"
                "sky_names \"aurora\"\n");
  WriteTextFile(root / "client_params",
                "# screen effects of this data set\n"
                "hitfade_time 250\n"
                "deadfade_r 4.5\n"
                "zoom_gear_volume 0.3\n"
                "bias_g 1.25\n");
}

void WriteSampleKeymaps(const std::filesystem::path& root) {
  WriteTextFile(root / "keymap",
                "bind 0 escape \"game_menu\"\n"
                "touchkey 0 tab looking_at_player_list\n"
                "touchkey 0 c looking_at_carrying_list\n"
                "bind 0 f1 cycle_camera_type\n"
                "bind 0 enter command_dialogue\n"
                "axis_key 0 mousex turning relative 1.0\n"
                "axis_key 0 mousez camera_distance relative 0.1\n");
  const std::string vehicle_keys =
      "axis_key 0 w moving_forward absolute 1\n"
      "axis_key 0 s moving_forward absolute -1\n"
      "axis_key 0 a turning absolute 1\n"
      "axis_key 0 d turning absolute -1\n"
      "axis_key 0 q moving_sideways absolute 1\n"
      "axis_key 0 e moving_sideways absolute -1\n"
      "bind 0 space jumpjet\n"
      "weapon_key 0 mouse1 autocannon\n";
  WriteTextFile(root / "keymap_tank", vehicle_keys + "weapon_key 0 mouse2 \"pulse shell\"\n");
  WriteTextFile(root / "keymap_scout", vehicle_keys + "weapon_key 0 mouse2 \"machine gun\"\n");
}

void WriteSampleHelpDocuments(const std::filesystem::path& root) {
  WriteTextFile(root / "help_navigation.txt",
                "<P>Steering</P>\r\nW and S drive, A and D turn,\r\nQ and E slide.<BR>Space jumps.\r\n");
  WriteTextFile(root / "help_weapons.txt",
                "<P>Weapons</P>\r\nThe first button fires the cannon; the second the pulse shell.\r\n"
                "Load more at a refuel pad of your team.\r\n");
  WriteTextFile(root / "help_targeting.txt",
                "<P>Targeting</P>\r\nAim at a vehicle &amp; it becomes your target.<BR>"
                "Enemies beyond the range&nbsp;limit cannot be targeted.\r\n");
  WriteTextFile(root / "help_misc.txt",
                "<P>Misc</P>\r\nEscape opens the menu; Tab shows the players.<BR>"
                "&lt;Enter&gt; opens the console.\r\n");
}

void WriteSampleDocs(const std::filesystem::path& root) {
  for (const auto& [path, text] : SampleBriefingDocuments()) WriteTextFile(root / "docs" / path, text);
}

void WriteSampleDataFolder(const std::filesystem::path& root) {
  WriteSamplePalette(root);
  WriteSampleBitmapPacks(root);
  WriteSampleShapes(root);
  WriteSampleMap(root);
  WriteSampleKeymaps(root);
  WriteSampleMovementTables(root);
  WriteSampleStripMaps(root);
  WriteSampleSounds(root);
  WriteSampleHelpDocuments(root);
  WriteSampleDocs(root);
}

}  // namespace quorvel::tools
