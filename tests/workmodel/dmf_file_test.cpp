/*
 * Exercises DMF saving, loading, checking and resampling: a work is built in the global
 * g_work_grid, saved into a temporary directory, and the bytes or the reloaded grid are compared
 * with what went in. The byte checks share one layout: a 156-byte header, the cell data, then a
 * 12-byte tail. g_settings decides what a save writes, so it has to be set before save_dmf runs.
 * Where a grid is to be reloaded, its arrays are copied first, because reset_work_grid and
 * load_dmf_work change the same global that the reference g points to. The refusal tests also read
 * the message box log to see what was reported.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/batch_log.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "work_fixture.h"

using namespace worktest;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up in the size or
// content check that follows.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Truncation matters where a test writes altered bytes back over a saved file: nothing of the old
// content may remain behind them.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}
// Copies the bytes out rather than casting the pointer, since fields need not be aligned: the
// double at 124, for example, is not on an 8-byte boundary. The caller must keep off + 4 within
// the string.
int32_t i32_at(const std::string& d, size_t off) {
  int32_t v;
  std::memcpy(&v, d.data() + off, 4);
  return v;
}
double f64_at(const std::string& d, size_t off) {
  double v;
  std::memcpy(&v, d.data() + off, 8);
  return v;
}
// Overwrites in place and never lengthens the string, so a patched image keeps its size and a
// length mismatch can come from the new value alone.
void put_i32(std::string& d, size_t off, int32_t v) { std::memcpy(d.data() + off, &v, 4); }
void put_f64(std::string& d, size_t off, double v) { std::memcpy(d.data() + off, &v, 8); }

}  // namespace

using DmfTest = WorkTest;

TEST_F(DmfTest, UniformBlockFileSizesAndHeader) {
  TempDir dir;
  ASSERT_TRUE(make_block(101, 101, 1.0, 30.0, 0.0, 5.0, -2.5));
  // A uniform block stores one cell instead of nx * ny. Level 1 gives 156 header bytes + a 4-byte
  // height + 12 tail bytes = 172; level 2 adds one attribute byte for 173; level 3 adds a 4-byte
  // NC line number for 177.
  struct Case {
    int level;
    size_t size;
    int32_t layout;
  } cases[] = {{1, 172, 0}, {2, 173, 1}, {3, 177, 5}};
  for (const Case& c : cases) {
    g_settings.dmf_data.save_level = c.level;
    std::string path = dir.file("block.dmf");
    ASSERT_EQ(save_dmf(path.c_str()), 1);
    std::string d = read_file(path);
    ASSERT_EQ(d.size(), c.size) << "level " << c.level;
    // The name is padded with blanks to 16 bytes and has no terminator, so the matrix of 12
    // doubles starts at offset 16 and ends at 112.
    EXPECT_EQ(d.substr(0, 16), "VOXMIL          ");
    EXPECT_EQ(f64_at(d, 16), 1.0);
    EXPECT_EQ(f64_at(d, 16 + 8 * 4), 1.0);
    // In the form a save writes, the origin sits in doubles 9 and 10.
    // AcceptedMatrixFormGivesTheOrigin loads a file that has it elsewhere.
    EXPECT_EQ(f64_at(d, 16 + 8 * 9), 5.0);
    EXPECT_EQ(f64_at(d, 16 + 8 * 10), -2.5);
    EXPECT_EQ(i32_at(d, 112), 101);
    EXPECT_EQ(i32_at(d, 120), 2);
    EXPECT_EQ(f64_at(d, 124), 1.0);
    EXPECT_EQ(f64_at(d, 132), 1.0);
    EXPECT_EQ(f64_at(d, 140), 0.0);
    EXPECT_EQ(i32_at(d, 148), c.layout);
    // The flag 1 says that the single stored cell stands for all 101 x 101.
    EXPECT_EQ(i32_at(d, 152), 1);
    // Tail fields are counted back from the end, since the cell data in front of them changes
    // length with the level.
    EXPECT_EQ(i32_at(d, d.size() - 12), 0);
    EXPECT_EQ(i32_at(d, d.size() - 8), 1);
  }
}

TEST_F(DmfTest, ShapedWorkRoundTripsEveryLayer) {
  TempDir dir;
  ASSERT_TRUE(make_block(101, 101, 0.5, 30.0, -3.0, 10.0, 20.0));
  shape_work();
  WorkGrid& g = g_work_grid;
  std::vector<float> z(g.z, g.z + g.cell_count);
  std::vector<uint8_t> attr(g.attr, g.attr + g.cell_count);
  std::vector<int32_t> nc(g.nc_line, g.nc_line + g.cell_count);
  double top = g.top_z;

  g_settings.dmf_data.save_level = 2;
  std::string path2 = dir.file("level2.dmf");
  ASSERT_EQ(save_dmf(path2.c_str()), 1);
  // A shaped work stores all 101 * 101 = 10201 cells, with 4 bytes of height and 1 of attribute
  // each: 156 + 40804 + 10201 + 12 = 51173. Level 2 leaves the NC lines out.
  EXPECT_EQ(read_file(path2).size(), 156u + 10201 * 4 + 10201 + 12);

  g_settings.dmf_data.save_level = 3;
  std::string path = dir.file("shaped.DMF");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  reset_work_grid();
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_EQ(g.nx, 101);
  EXPECT_EQ(g.ny, 101);
  EXPECT_EQ(g.pitch, 0.5);
  EXPECT_EQ(g.origin_x, 10.0);
  EXPECT_EQ(g.origin_y, 20.0);
  EXPECT_EQ(g.bottom_z, -3.0);
  EXPECT_EQ(g.state, WORK_SHAPED);
  EXPECT_DOUBLE_EQ(g.top_z, top);
  // Compared bit for bit: heights saved as floats must come back without the small differences
  // that EXPECT_FLOAT_EQ would let pass.
  EXPECT_EQ(std::memcmp(g.z, z.data(), z.size() * 4), 0);
  EXPECT_EQ(std::memcmp(g.attr, attr.data(), attr.size()), 0);
  EXPECT_EQ(std::memcmp(g.nc_line, nc.data(), nc.size() * 4), 0);
  EXPECT_EQ(g_work_box.min_x, 10.0);
  // 101 nodes span 100 steps of 0.5, so the box ends at 10 + 50 = 60.
  EXPECT_EQ(g_work_box.max_x, 60.0);
  EXPECT_DOUBLE_EQ(g_work_box.max_z, top);
  // The load took the backup: "C" swaps with an identical work.
  EXPECT_TRUE(work_backup_valid());

  // Layout 5 read without an NC line layer: heights and attributes, NC lines dropped.
  reset_work_grid();
  // With the search off the grid gets no nc_line array, but the file still holds that layer. The
  // loader has to step over it to find the bottom in the last 4 bytes, which the bottom_z check
  // confirms.
  g_settings.dmf_data.nc_search_enabled = 0;
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_EQ(g.nc_line, nullptr);
  EXPECT_EQ(std::memcmp(g.z, z.data(), z.size() * 4), 0);
  EXPECT_EQ(std::memcmp(g.attr, attr.data(), attr.size()), 0);
  EXPECT_EQ(g.bottom_z, -3.0);
}

TEST_F(DmfTest, UniformBlockLoadsAsUniform) {
  TempDir dir;
  ASSERT_TRUE(make_block(11, 21, 1.0, 25.0, 5.0));
  g_settings.dmf_data.save_level = 3;
  std::string path = dir.file("u.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  reset_work_grid();
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  const WorkGrid& g = g_work_grid;
  EXPECT_EQ(g.state, WORK_UNIFORM);
  // The file holds one cell, which the load has to spread over 11 * 21 = 231. The last one, index
  // 230, shows that the fill reached the end.
  EXPECT_EQ(g.z[11 * 21 - 1], 25.0f);
  EXPECT_EQ(g.top_z, 25.0);
  EXPECT_EQ(g.bottom_z, 5.0);
}

TEST_F(DmfTest, IntegerHeightsRoundHalfAwayAndKeepTheUnit) {
  TempDir dir;
  ASSERT_TRUE(make_block(2, 2, 1.0, 0.0, -0.004));
  WorkGrid& g = g_work_grid;
  // In units of 0.001 the heights are -1.5, 1.5, 1234.4 and -0.4. Halves go away from zero, giving
  // -2 and 2 where truncation would give -1 and 1; the other two become 1234 and 0.
  g.z[0] = -0.0015f;
  g.z[1] = 0.0015f;
  g.z[2] = 1.2344f;
  g.z[3] = -0.0004f;
  g.state = WORK_SHAPED;
  g_settings.dmf_data.value_type_int = 1;
  std::string path = dir.file("int.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  std::string d = read_file(path);
  // This is 0.001f widened to a double, which differs from the double 0.001.
  EXPECT_EQ(f64_at(d, 140), 0.0010000000474974513);
  EXPECT_EQ(i32_at(d, 156), -2);
  EXPECT_EQ(i32_at(d, 160), 2);
  EXPECT_EQ(i32_at(d, 164), 1234);
  EXPECT_EQ(i32_at(d, 168), 0);
  // The bottom is stored as a count as well: -0.004 / 0.001 = -4.
  EXPECT_EQ(i32_at(d, d.size() - 4), -4);
  // The setting governs saving. A load has to recognise counts from the file itself and convert
  // them even with the setting off.
  g_settings.dmf_data.value_type_int = 0;
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_FLOAT_EQ(g.z[0], -0.002f);
  EXPECT_FLOAT_EQ(g.z[2], 1.234f);
  EXPECT_EQ(g_dmf_int_heights, 1);

  // A file in counts of 0.01 makes later INT saves use 0.01.
  put_f64(d, 140, 0.01);
  // The stored counts are untouched, so 1234 now means 1234 * 0.01 = 12.34.
  write_file(path, d);
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_FLOAT_EQ(g.z[2], 12.34f);
  g_settings.dmf_data.value_type_int = 1;
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  // The remembered unit passes through a float, hence 0.01f rather than the 0.01 patched in above.
  // The count returns to 12.34 / 0.01 = 1234.
  EXPECT_EQ(f64_at(read_file(path), 140), static_cast<double>(0.01f));
  EXPECT_EQ(i32_at(read_file(path), 164), 1234);
}

TEST_F(DmfTest, AcceptedMatrixFormGivesTheOrigin) {
  TempDir dir;
  ASSERT_TRUE(make_block(3, 3, 1.0, 10.0));
  std::string path = dir.file("m.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  std::string d = read_file(path);
  // Here the matrix is written row by row, with the origin closing each row at indices 3, 7 and
  // 11. A loader that read indices 9 and 10 would get 0 and 1 instead of 10 and 20.
  const double m[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 5};
  for (int i = 0; i < 12; ++i) put_f64(d, 16 + 8 * i, m[i]);
  write_file(path, d);
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_EQ(g_work_grid.origin_x, 10.0);
  EXPECT_EQ(g_work_grid.origin_y, 20.0);
}

TEST_F(DmfTest, GeometryCheck) {
  TempDir dir;
  ASSERT_TRUE(make_block(30, 20, 0.5, 10.0, 0.0, 1.0, 2.0));
  std::string path = dir.file("g.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  WorkGrid& g = g_work_grid;
  // The result names the first difference: 0 for a match, 1 for an unreadable file, 2 for the
  // origin, 3 for the size and 4 for the pitch. Each field is put back before the next is altered,
  // so one difference is tested at a time.
  EXPECT_EQ(check_dmf_geometry(path.c_str()), 0);
  EXPECT_EQ(check_dmf_geometry(dir.file("missing.dmf").c_str()), 1);
  // The origin has a tolerance: 0.0005 off still matches, 0.002 off does not.
  g.origin_x = 1.0005;
  EXPECT_EQ(check_dmf_geometry(path.c_str()), 0);
  g.origin_x = 1.002;
  EXPECT_EQ(check_dmf_geometry(path.c_str()), 2);
  g.origin_x = 1.0;
  g.ny = 21;
  EXPECT_EQ(check_dmf_geometry(path.c_str()), 3);
  g.ny = 20;
  // The pitch has none: the very next double above 0.5 already counts as different.
  g.pitch = std::nextafter(0.5, 1.0);
  EXPECT_EQ(check_dmf_geometry(path.c_str()), 4);
}

TEST_F(DmfTest, ResampleSplitsAlongTheDiagonal) {
  // The cell is two flat triangles meeting on the line from z10 to z01, so its height is max(0, x
  // + y - 1): 0 at the centre and 0.5 at (0.75, 0.75). Bilinear blending would give 0.25 and
  // 0.5625, and a split along the other diagonal would lift the centre to 0.5.
  const float src[4] = {0, 0, 0, 1};  // z00, z10 / z01, z11
  float dst[9];
  // Target pitch 0.25 from 0.5: nodes at 0.5, 0.75, 1.0 (and beyond).
  resample_grid(2, 2, 0, 0, 1.0, src, 3, 3, 0.5, 0.5, 0.25, dst);
  EXPECT_FLOAT_EQ(dst[0], 0.0f);   // centre, on the split diagonal
  EXPECT_FLOAT_EQ(dst[4], 0.5f);   // (0.75, 0.75)
  EXPECT_FLOAT_EQ(dst[8], 1.0f);   // far corner
  float out[4];
  // A target may reach past the source. Such nodes get NO_SURFACE_Z rather than an extrapolated
  // height.
  resample_grid(2, 2, 0, 0, 1.0, src, 2, 2, 0.5, 0.5, 1.0, out);
  EXPECT_EQ(out[1], NO_SURFACE_Z);  // x = 1.5: beyond the source
  EXPECT_EQ(out[3], NO_SURFACE_Z);
}

TEST_F(DmfTest, CompressedSaveIsReadBack) {
  TempDir dir;
  ASSERT_TRUE(make_block(64, 48, 0.25, 30.0, 1.0));
  shape_work();
  g_settings.dmf_data.save_level = 3;
  WorkGrid& g = g_work_grid;
  std::vector<float> z(g.z, g.z + g.cell_count);
  // The extension selects compression, in mixed case too.
  std::string path = dir.file("work.DmfZ");
  ASSERT_EQ(save_dmf(path.c_str()), 1);
  std::string packed = read_file(path);
  ASSERT_GE(packed.size(), CODEC_HEADER_SIZE);
  EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x0A);
  EXPECT_EQ(is_compressed_dmf(path.c_str()), 1);
  std::string image;
  // Built while the grid is still as it was saved, so it must equal what save_dmf packed. After
  // the reset below the comparison would mean nothing.
  ASSERT_TRUE(build_dmf_image(image));
  std::string unpacked;
  ASSERT_EQ(codec_decompress_buffer(packed.data(), packed.size(), unpacked, UINT64_MAX), CODEC_OK);
  EXPECT_EQ(unpacked, image);  // the whole DMF, byte for byte

  reset_work_grid();
  ASSERT_EQ(load_dmf_work(path.c_str()), 1);
  EXPECT_EQ(g_dmf_was_compressed, 1);
  EXPECT_EQ(g.nx, 64);
  EXPECT_EQ(std::memcmp(g.z, z.data(), z.size() * 4), 0);

  // The file helpers: decompress into a DMF that loads the same.
  std::string plain = dir.file("plain.dmf");
  EXPECT_EQ(decompress_dmf_file(path.c_str(), plain.c_str()), 1);
  EXPECT_EQ(read_file(plain), image);
  std::string again = dir.file("again.dmfz");
  EXPECT_EQ(compress_dmf_file(plain.c_str(), again.c_str()), 1);
  EXPECT_EQ(is_compressed_dmf(again.c_str()), 1);
  EXPECT_EQ(is_compressed_dmf(plain.c_str()), 0);
}

// Each broken file is refused with a message and the work stays as it was.
TEST_F(DmfTest, BrokenFilesAreRefusedAndTheWorkKept) {
  TempDir dir;
  ASSERT_TRUE(make_block(12, 10, 1.0, 30.0));
  shape_work();
  g_settings.dmf_data.save_level = 2;
  std::string good_path = dir.file("good.dmf");
  ASSERT_EQ(save_dmf(good_path.c_str()), 1);
  const std::string good = read_file(good_path);
  std::string packed;
  ASSERT_EQ(codec_compress_buffer(good.data(), good.size(), packed), CODEC_OK);

  struct Case {
    const char* name;
    std::string data;
    int why;
  };
  // Each helper patches one field in a copy, so a case differs from a loadable file in a single
  // respect.
  auto with_i32 = [&](size_t off, int32_t v) {
    std::string d = good;
    put_i32(d, off, v);
    return d;
  };
  auto with_f64 = [&](size_t off, double v) {
    std::string d = good;
    put_f64(d, off, v);
    return d;
  };
  // Flips bits behind the codec header, which itself stays intact, unlike in bad_check.
  std::string bad_block = packed;
  bad_block[CODEC_HEADER_SIZE + 10] ^= 0x55;
  std::string bad_check = packed;
  bad_check[8] ^= 1;  // total size changed: the header check fails
  // The good file is 156 + 120 * 5 + 12 = 768 bytes. nx = 13 asks for 818 and layout 5 for 1248,
  // both length mismatches, whereas nx = 1 << 30 is refused as too large before lengths are
  // compared. A plain DMF named .dmfz counts as not compressed, while a first byte of 0x0A makes
  // even a .dmf be decoded. In corner.dmf the pitch 1e38 fits a float, but 11 steps of it do not.
  std::vector<Case> cases = {
      {"empty.dmf", "", DMF_TOO_SHORT},
      {"header.dmf", good.substr(0, 100), DMF_TOO_SHORT},
      {"short.dmf", good.substr(0, good.size() - 1), DMF_LENGTH_MISMATCH},
      {"long.dmf", good + "x", DMF_LENGTH_MISMATCH},
      {"nx.dmf", with_i32(112, 13), DMF_LENGTH_MISMATCH},
      {"huge.dmf", with_i32(112, 1 << 30), DMF_TOO_LARGE},
      {"negative.dmf", with_i32(116, -10), DMF_BAD_SIZES},
      {"zero.dmf", with_i32(112, 0), DMF_BAD_SIZES},
      {"pitch.dmf", with_f64(124, 0.0), DMF_BAD_SIZES},
      {"nan.dmf", with_f64(132, std::nan("")), DMF_BAD_SIZES},
      {"layout.dmf", with_i32(148, 5), DMF_LENGTH_MISMATCH},
      {"neglayout.dmf", with_i32(148, -1), DMF_BAD_LAYOUT},
      {"uniform.dmf", with_i32(152, 7), DMF_BAD_LAYOUT},
      {"text.dmf", std::string(300, 'x'), DMF_BAD_LAYOUT},
      {"plain.dmfz", good, DMF_NOT_COMPRESSED},
      {"cut.dmfz", packed.substr(0, packed.size() - 3), DMF_NOT_DECODABLE},
      {"trail.dmfz", packed + "zz", DMF_NOT_DECODABLE},
      {"block.dmfz", bad_block, DMF_NOT_DECODABLE},
      {"check.dmfz", bad_check, DMF_NOT_DECODABLE},
      {"magic.dmf", "\x0A" + good.substr(1), DMF_NOT_DECODABLE},
      // Values that do not fit what they land in: a Z unit whose counts
      // overflow a float (or that is no float at all), a pitch, origin or
      // far corner beyond a float, a bottom that is no number.
      {"zunit.dmf", with_f64(140, 1e300), DMF_BAD_VALUES},
      {"zunit2.dmf", with_f64(140, 1e30), DMF_BAD_VALUES},
      {"zunit3.dmf", with_f64(140, 1e-300), DMF_BAD_VALUES},
      {"bigpitch.dmf", with_f64(124, 1e300), DMF_BAD_VALUES},
      {"corner.dmf", with_f64(124, 1e38), DMF_BAD_VALUES},
      {"origin.dmf", with_f64(16 + 8 * 9, 1e300), DMF_BAD_VALUES},
      {"bottom.dmf", with_i32(good.size() - 4, 0x7F800000), DMF_BAD_VALUES},
  };
  // A compressed stream that decodes to a broken DMF is refused like the DMF.
  std::string short_image = good.substr(0, good.size() - 4), packed_short;
  // The four bytes are dropped before packing, so the stream itself decodes and the refusal has to
  // come from the DMF length check.
  ASSERT_EQ(codec_compress_buffer(short_image.data(), short_image.size(), packed_short), CODEC_OK);
  cases.push_back({"inner.dmfz", packed_short, DMF_LENGTH_MISMATCH});

  WorkGrid& g = g_work_grid;
  std::vector<float> z(g.z, g.z + g.cell_count);
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    write_file(path, c.data);
    // Emptied for each case so that exactly one new box can be counted.
    clear_message_box_log();
    int why = -1;
    EXPECT_EQ(load_dmf_work(path.c_str(), &why), 0) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    ASSERT_EQ(message_box_log().size(), 1u) << c.name;
    // A work that is too large is reported in a box of its own kind, known by its caption. The
    // other refusals have to name the file.
    if (c.why == DMF_TOO_LARGE)
      EXPECT_EQ(message_box_log()[0].caption, "Work Size");
    else
      EXPECT_NE(message_box_log()[0].text.find(path), std::string::npos);
    EXPECT_EQ(g.nx, 12) << c.name;
    EXPECT_EQ(g.state, WORK_SHAPED);
    EXPECT_EQ(std::memcmp(g.z, z.data(), z.size() * 4), 0) << c.name;
  }
  int why = -1;
  EXPECT_EQ(load_dmf_work(dir.file("none.dmf").c_str(), &why), 0);
  EXPECT_EQ(why, DMF_CANNOT_OPEN);
  // Batch mode refuses without a box: the batch log gets one line.
  g_batch_mode = 1;
  // After this, batch messages go to voxmil.log in the target log directory. The file short.dmf is
  // still there from the loop above.
  wire_batchfiles_hooks();
  g_settings.output_data.target_log_dir = dir.path();
  clear_message_box_log();
  EXPECT_EQ(load_dmf_work(dir.file("short.dmf").c_str()), 0);
  EXPECT_TRUE(message_box_log().empty());
  const std::string log = read_file(dir.file("voxmil.log"));
  EXPECT_NE(log.find("short.dmf"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.back(), '\n');
  // The sink and the batch flag are global, so both are undone for the tests that run later.
  set_batch_message_sink(nullptr);
  g_batch_mode = 0;
}

// A save that cannot be completed reports a failure, leaves the old file as
// it was and nothing beside it.
TEST_F(DmfTest, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(make_block(100, 100, 1.0, 30.0));
  shape_work();
  g_settings.dmf_data.save_level = 3;
  for (const char* name : {"keep.dmf", "keep.dmfz"}) {
    std::string path = dir.file(name);
    write_file(path, "the user's good file");
    // The limit is set in a child process because it holds for the whole process and, with the
    // hard limit lowered too, could not normally be raised again for the remaining tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The file system takes 1000 bytes of any file: the write fails midway.
      signal(SIGXFSZ, SIG_IGN);
      // The plain level 3 file needs 156 + 10000 * 9 + 12 = 90168 bytes, far over the limit. With
      // SIGXFSZ ignored, the write returns an error instead of killing the child.
      struct rlimit lim = {1000, 1000};
      setrlimit(RLIMIT_FSIZE, &lim);
      // _exit skips destructors and exit handlers, leaving the temporary directory and the test
      // run to the parent. Status 0 means that save_dmf reported the failure.
      _exit(save_dmf(path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    EXPECT_EQ(read_file(path), "the user's good file") << name;
  }
  clear_message_box_log();
  // 0 and -9 each raise a box and the success value 1 raises none, hence two entries for three
  // calls.
  report_dmf_save_result(0);
  report_dmf_save_result(-9);
  report_dmf_save_result(1);
  ASSERT_EQ(message_box_log().size(), 2u);
  EXPECT_EQ(message_box_log()[0].caption, "Disk Over?");
  EXPECT_EQ(message_box_log()[1].caption, "Resource Over!");
  // Targets that are no files to replace, or in no folder.
  EXPECT_EQ(save_dmf(dir.path().c_str()), 0);
  EXPECT_TRUE(is_directory(dir.path().c_str()));
  EXPECT_EQ(save_dmf(dir.file("no/such/folder.dmf").c_str()), 0);
  EXPECT_EQ(save_dmf("/dev/null"), 0);
  // Counted after all the failed saves, so a temporary left in this directory by any of them would
  // raise the number.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // keep.dmf and keep.dmfz, no temporaries
}

TEST_F(DmfTest, SaveFollowsALinkToTheFile) {
  TempDir dir;
  ASSERT_TRUE(make_block(10, 10, 1.0, 30.0));
  std::string real = dir.file("real.dmf"), link = dir.file("link.dmf");
  write_file(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // The save has to land in the file the link points to. Putting a new file in place of the link
  // would leave real.dmf with its old content.
  ASSERT_EQ(save_dmf(link.c_str()), 1);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether it survived.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(real).size(), 172u);
}

namespace {
// A quarter turn about the Y axis: X' = Z, Z' = 10 - X.
void quarter_turn_about_y(double p[3]) {
  // Kept because p[0] is overwritten before Z' is worked out from it.
  double x = p[0];
  p[0] = p[2];
  p[2] = 10.0 - x;
}
// Answers for g_hook_rotary_axis: the test expects 1 to be accepted and 2 to be refused.
int axis_y() { return 1; }
int axis_z() { return 2; }
}  // namespace

TEST_F(DmfTest, RotaryReloadTurnsAStepBlock) {
  TempDir dir;
  ASSERT_TRUE(make_block(11, 3, 1.0, 4.0));
  WorkGrid& g = g_work_grid;
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) g.z[r * 11 + c] = 2.0f;  // a step down below x = 5
  g.state = WORK_SHAPED;
  g_settings.dmf_data.save_level = 3;
  std::string path = dir.file("step.dmf");
  ASSERT_EQ(save_dmf(path.c_str()), 1);

  int why = -1;
  // The hooks are global, so the linked ones are kept here and put back at the end.
  auto* const linked_transform = g_hook_apply_rotary_transform;
  auto* const linked_axis = g_hook_rotary_axis;
  g_hook_apply_rotary_transform = nullptr;
  EXPECT_EQ(load_dmf_work_rotary(path.c_str(), &why), 0);  // no rotary transform linked
  EXPECT_EQ(why, DMF_NO_ROTARY);
  g_hook_apply_rotary_transform = quarter_turn_about_y;
  g_hook_rotary_axis = axis_z;
  EXPECT_EQ(load_dmf_work_rotary(path.c_str(), &why), 0);
  EXPECT_EQ(why, DMF_NO_ROTARY);
  EXPECT_EQ(g.nx, 11);  // refused before anything changed

  g_hook_rotary_axis = axis_y;
  ASSERT_EQ(load_dmf_work_rotary(path.c_str(), &why), 1);
  EXPECT_EQ(g.nx, 5);  // X' from 0 to 4
  EXPECT_EQ(g.ny, 3);
  EXPECT_EQ(g.origin_x, 0.0);
  EXPECT_EQ(g.bottom_z, 0.0);
  EXPECT_EQ(g.top_z, 10.0);
  // A point (x, z) moves to (z, 10 - x). The end face at x = 0 gives 10 for X' from 0 to 2. The
  // rise from (4, 2) to (5, 4) passes X' = 3 at x = 4.5, giving 5.5, and X' = 4 first meets the
  // upper level at x = 5, giving 5. Where several heights share an X', the highest counts.
  const float expect[5] = {10, 10, 10, 5.5f, 5};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(g.z[r * 5 + c], expect[c]) << r << "," << c;
  for (size_t i = 0; i < g.cell_count; ++i) ASSERT_EQ(g.attr[i], 0);
  EXPECT_EQ(g.state, WORK_SHAPED);
  g_hook_apply_rotary_transform = linked_transform;
  g_hook_rotary_axis = linked_axis;
}

TEST_F(DmfTest, ReferenceModelsReadPlainAndCompressed) {
  TempDir dir;
  ASSERT_TRUE(make_block(30, 20, 0.5, 10.0, 0.0, 1.0, 2.0));
  shape_work();
  WorkGrid& g = g_work_grid;
  std::vector<float> z(g.z, g.z + g.cell_count);
  g_settings.dmf_data.value_type_int = 1;  // counts converted on reading
  for (const char* name : {"ref.dmf", "ref.dmfz"}) {
    std::string path = dir.file(name);
    ASSERT_EQ(save_dmf(path.c_str()), 1);
    EXPECT_EQ(check_dmf_geometry(path.c_str()), 0) << name;
    DmfHeader h;
    std::vector<float> heights;
    ASSERT_EQ(read_dmf_reference(path.c_str(), h, heights), 1) << name;
    EXPECT_EQ(h.nx, 30);
    EXPECT_EQ(h.origin[1], 2.0);
    ASSERT_EQ(heights.size(), z.size());
    // Rounding to counts of 0.001 moves a height by up to 0.0005; the remaining 0.0001 leaves room
    // for float error.
    for (size_t i = 0; i < z.size(); ++i) ASSERT_NEAR(heights[i], z[i], 0.0006) << name << " " << i;
  }
  std::string broken = dir.file("broken.dmf");
  // 400 bytes keep the 156-byte header whole, but the 600 heights alone need 2400, so the length
  // check is what fails.
  write_file(broken, read_file(dir.file("ref.dmf")).substr(0, 400));
  DmfHeader h;
  // Filled beforehand to show that a failed read empties the vector instead of leaving old heights
  // in it.
  std::vector<float> heights(5);
  int why = 0;
  EXPECT_EQ(read_dmf_reference(broken.c_str(), h, heights, &why), 0);
  EXPECT_EQ(why, DMF_LENGTH_MISMATCH);
  EXPECT_TRUE(heights.empty());
  EXPECT_TRUE(message_box_log().empty());
}
