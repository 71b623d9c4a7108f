// Malformed programs: random text in every dialect and with every input
// feature on must end normally or in an alarm, never crash or read out of
// bounds (run it under the sanitizer preset to see the latter).
#include <random>

#include "nc_fixture.h"

namespace {

std::string random_program(std::mt19937& rng, int lines) {
  static const char alphabet[] = "GMTXYZIJKRPQLDHFOSNC0123456789.-+ ()/;<>=\"%#EAUTOLCY\t\r";
  std::uniform_int_distribution<int> len(0, 60), pick(0, sizeof alphabet - 2), big(0, 99);
  std::string out;
  for (int i = 0; i < lines; i++) {
    int n = len(rng);
    if (big(rng) == 0) n = 400;  // now and then a line longer than the buffer
    for (int k = 0; k < n; k++) out += alphabet[pick(rng)];
    out += '\n';
  }
  return out;
}

TEST_F(NcTest, RandomProgramsEndCleanly) {
  std::mt19937 rng(12345);
  const int32_t dialects[][2] = {{0, 0}, {1, 0}, {11, 0}, {0, 1}};
  for (int round = 0; round < 24; round++) {
    SetUp();
    g_controller.dialect = dialects[round % 4][0];
    g_controller.product.osp = g_controller.dialect == 1;
    g_controller.product.heidenhain = g_controller.dialect == 11;
    g_controller.product.siemens = dialects[round % 4][1];
    g_controller.run_type_memory = round % 3 == 0;
    g_controller.decimal_point = (round / 4) % 2 ? 3 : 0;
    g_controller.feedrate = round % 4;
    g_controller.g00mode = (round % 3) == 1 ? 1 : 0;
    g_controller.eor = round % 5 == 0 ? '%' : ' ';
    g_controller.optional_block_skip.switches[0] = 1;
    g_controller.optional_block_skip.any = round % 2;
    if (round % 6 == 0) add_replace("G", "G0");
    write("O1", random_program(rng, 20));
    write("O0002", random_program(rng, 20));
    std::string program = random_program(rng, 300);
    program += "M98 P1\nM198 P2\nM98<O1>\nCALL O1\nG81 X1 Y1 Z-1 R1\nG28 Z0\nM30\nO1\nG01 X1\nM99\n";
    run(program);
    EXPECT_EQ(g_subprogram_level, 0);
    TearDown();
  }
}

}  // namespace
