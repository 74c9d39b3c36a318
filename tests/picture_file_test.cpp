// cellgrid --picture end to end: the PNG read back on its own against the
// grid file cell by cell, malformed grid files refused where they go wrong,
// and an old picture that outlives a refusal, a full disk and Ctrl-C.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "png_decode.h"
#include "tmux_pane.h"

namespace {

const std::string kOldPicture = "an old picture\n";

// The program runs with `folder` as its working directory, so relative names, and the default
// Cell.txt and Cell.png, are looked up and made there.
RunResult picture(const fs::path& folder, std::vector<std::string> args) {
  args.insert(args.begin(), "--picture");
  return run_piped(command(target.program, args), folder.string(), {});
}

// The grid's text with each line ending in line_end instead.
std::string with_line_ends(const std::string& grid, const std::string& line_end) {
  std::string out;
  // Every line of the grid, the last one too, must end in LF, because the next start is counted
  // from the LF that was found.
  for (size_t start = 0; start < grid.size();) {
    const size_t end = grid.find('\n', start);
    size_t stop = end;
    // Drops the CR of a CR LF, so either kind of input gives the same output. The test against
    // start keeps an empty line from looking back into the line before.
    if (stop > start && grid[stop - 1] == '\r') --stop;
    out += grid.substr(start, stop - start) + line_end;
    start = end + 1;
  }
  return out;
}

// The files in a folder, but for those named.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order; sorted by bytes, "Cell.png" comes before "bad.txt",
  // as the expected lists have it.
  std::sort(names.begin(), names.end());
  return names;
}

// The picture shows each cell of the grid as a square, 0 the darkest.
void expect_picture_of(const fs::path& png_file, const std::string& grid, int n) {
  const DecodedPng png = decode_png(read_file(png_file).value_or(""));
  ASSERT_EQ(png.problem, "");
  // The smallest whole scale that makes the picture at least 512 pixels wide, but at most 64. For
  // n = 3 the division gives 171, cut to 64, so 192 pixels; for n = 255 it gives 3, so 765 pixels;
  // for n = 256 it gives 2, so 512 pixels.
  const std::uint32_t scale = n >= 512 ? 1 : std::min<std::uint32_t>(64, (512 + n - 1) / n);
  ASSERT_EQ(png.width, std::uint32_t(n) * scale);
  ASSERT_EQ(png.height, png.width);
  if (n < 512) {
    EXPECT_GE(png.width, std::min<std::uint32_t>(512, 64u * std::uint32_t(n)));
  }
  // Three colours of three bytes each, one for each cell state.
  ASSERT_EQ(png.palette.size(), 9u);
  const auto luminance = [&](int i) {
    return 0.2126 * png.palette[3 * i] + 0.7152 * png.palette[3 * i + 1] +
           0.0722 * png.palette[3 * i + 2];
  };
  EXPECT_LT(luminance(0), luminance(1));
  EXPECT_LT(luminance(1), luminance(2));
  std::vector<int> cells;
  // Takes the first n digits of a line and skips to the next LF, which leaves out the repeated
  // last digit. The size check below then shows that there were n lines.
  for (size_t start = 0; start < grid.size(); start = grid.find('\n', start) + 1)
    for (int i = 0; i < n; ++i) cells.push_back(grid[start + i] - '0');
  ASSERT_EQ(cells.size(), size_t(n) * n);
  // Mismatches are counted and reported once, since a check per pixel could print millions of
  // failures. Dividing by scale finds the cell: at scale 64, the pixel at x = 70, y = 130 belongs
  // to column 1 of row 2.
  size_t wrong = 0;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x)
      if (png.pixels[size_t(y) * png.width + x] != cells[size_t(y / scale) * n + x / scale])
        ++wrong;
  EXPECT_EQ(wrong, 0u) << "pixels that do not show their cell";
}

TEST_F(CellgridTest, PictureShowsEveryCellOfTheGrid) {
  // The sizes stand on both sides of the scale changes: 255 is drawn at scale 3, 256 and 511 at 2,
  // 512 and 1500 at 1.
  for (int n : {1, 2, 3, 255, 256, 511, 512, 1500}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    ASSERT_EQ(run(std::to_string(n) + " 2\n").exit_code, 0);
    const std::string grid = read_file(cell_file()).value();
    for (const std::string line_end : {"\n", "\r\n"}) {
      SCOPED_TRACE(line_end.size() == 1 ? "LF" : "CR LF");
      write_file(folder_ / "grid.txt", with_line_ends(grid, line_end));
      const RunResult result = picture(folder_, {"grid.txt", "grid.png"});
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_code, 0);
      expect_picture_of(folder_ / "grid.png", with_line_ends(grid, "\n"), n);
    }
  }
  // Cell.txt to Cell.png unless told otherwise, and an old picture replaced.
  write_file(folder_ / "Cell.png", kOldPicture);
  // Cell.txt still holds the grid of the loop's last round, hence the 1500 passed below.
  EXPECT_EQ(picture(folder_, {}).exit_code, 0);
  expect_picture_of(folder_ / "Cell.png", with_line_ends(read_file(cell_file()).value(), "\n"),
                    1500);
}

TEST_F(CellgridTest, MalformedGridIsRefusedWhereItGoesWrong) {
  struct Case {
    const char* name;
    std::string grid;
    std::string problem;
  };
  // Lines and columns count from 1. A first line of 4 digits means a grid of 3 cells, so 3 lines
  // are expected. The NUL case passes its length, 15, because the string would otherwise end at
  // the NUL, and splits the literal because \0 followed by 11 would be read as one octal escape.
  const Case cases[] = {
      {"a digit 3", "0000\n1131\n2222\n", "line 2, column 3: '3' is not a cell state (0, 1 or 2)"},
      {"a letter", "0000\n11a1\n2222\n", "line 2, column 3: 'a' is not a cell state (0, 1 or 2)"},
      {"a letter in the first line", "0x00\n",
       "line 1, column 2: 'x' is not a cell state (0, 1 or 2)"},
      {"a short line", "0000\n111\n2222\n",
       "line 2, column 4: the line ends after 3 digits; the lines of this grid have 4"},
      {"a long line", "0000\n11111\n2222\n",
       "line 2, column 5: the line has more than the 4 digits of this grid's lines"},
      {"a missing line", "0000\n1111\n",
       "line 3, column 1: the file ends after 2 lines; the grid has 3"},
      {"an extra line", "0000\n1111\n2222\n0000\n",
       "line 4, column 1: more lines than the grid's 3"},
      {"mixed line ends", "0000\n1111\r\n2222\n",
       "line 2, column 5: a CR LF line end where the lines end in LF"},
      {"mixed line ends, CR LF first", "0000\r\n1111\n2222\r\n",
       "line 2, column 5: an LF line end where the lines end in CR LF"},
      {"a last digit not repeated", "0000\n1112\n2222\n",
       "line 2, column 4: the last digit, 2, does not repeat the cell before it, 1"},
      {"no final line end", "0000\n1111\n2222",
       "line 3, column 5: the file ends without a line end"},
      {"a NUL byte",
       std::string("0000\n1\0"
                   "11\n2222\n",
                   15),
       "line 2, column 2: byte 0x00 is not a cell state (0, 1 or 2)"},
      {"a line of one digit", "0\n",
       "line 1, column 2: a line of 1 digits is no grid: a grid of n cells has lines of n + 1"},
      {"an empty file", "", "no cells to draw: the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder_ / "bad.txt", c.grid);
    // Written afresh for every case, so that a picture replaced in one case cannot affect the
    // next.
    write_file(folder_ / "Cell.png", kOldPicture);
    const RunResult result = picture(folder_, {"bad.txt"});
    EXPECT_EQ(result.err, text("cellgrid: bad.txt: " + c.problem + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(folder_ / "Cell.png"), kOldPicture);
    // The full listing also catches a partly written picture left under another name.
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"Cell.png", "bad.txt"}));
  }
}

TEST_F(CellgridTest, PictureOfAGridThatCannotBeRead) {
  struct Case {
    const char* grid;
    const char* reason;
    const char* windows_reason;
  };
  fs::create_directory(folder_ / "folder");
  const Case cases[] = {
      {"missing.txt", "No such file or directory", "No such file or directory"},
      {"folder", "Is a directory", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    const RunResult result = picture(folder_, {c.grid});
    EXPECT_EQ(result.err, text(std::string("cellgrid: ") + c.grid + ": " +
                               (target.windows ? c.windows_reason : c.reason) + "\n"));
    EXPECT_EQ(result.exit_code, 1);
    // Only the folder made above may be there: a refusal must not create Cell.png either.
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"folder"}));
  }
}

// A disk with no room for the picture: the old one stays, and nothing else.
TEST_F(CellgridTest, PictureOnAFullDiskKeepsTheOldOne) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path disk = folder_ / "small";
  fs::create_directory(disk);
  if (mount("cellgrid-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // The grid goes to folder_, outside the small disk: its 1500 lines of 1501 digits take over 2
  // million bytes and would not fit in 1 MiB.
  ASSERT_EQ(run("1500 2\n").exit_code, 0);
  // The old picture has to be written before the filler takes the remaining room.
  write_file(disk / "Cell.png", kOldPicture);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Adds blocks of 4096 bytes until one fails. The flush hands each block to the system at once,
    // so that a full disk shows here and not later, when the stream is closed.
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }
  const RunResult result = picture(disk, {cell_file().string()});
  EXPECT_EQ(result.err, text("cellgrid: Cell.png: No space left on device\n"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(disk / "Cell.png"), kOldPicture);
  EXPECT_EQ(files_in(disk), (std::vector<std::string>{"Cell.png", "filler"}));
  // MNT_DETACH takes the disk out of the folder tree at once, even if something still has it in
  // use.
  umount2(disk.c_str(), MNT_DETACH);
}

// A long picture shows the progress line, and Ctrl-C during it leaves the old
// picture and no part of the new one.
TEST_F(CellgridTest, CtrlCDuringALongPictureKeepsTheOldOne) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  // 400 million cells keep the program writing long enough for the key press to arrive in the
  // middle of it.
  const int n = 20000;
  // Room for the grid file and for as much again beside it.
  if (fs::space(folder_).available < 2 * grid_bytes(n))
    GTEST_SKIP() << "needs " << 2 * grid_bytes(n) << " bytes of free disk";
  ASSERT_EQ(run(std::to_string(n) + " 2\n").exit_code, 0);
  write_file(folder_ / "Cell.png", kOldPicture);
  std::string line;
  // The pane runs its command through sh, so each word is put in single quotes to keep spaces and
  // special characters as they are. No word may hold a single quote itself.
  for (const std::string& word : command(target.program, {"--picture"})) line += "'" + word + "' ";
  TmuxPane pane(line, folder_.string(), 80, 10);
  // Ctrl-C must wait for the progress line; sent earlier, it could end the program before it had
  // begun the picture.
  ASSERT_TRUE(pane.wait_for("Writing Cell.png: ", kDeadline)) << pane.screen();
  pane.press("C-c");
  // Any status or signal will do here; -1 would mean that the program did not end in time.
  EXPECT_NE(pane.wait_for_exit(kDeadline), -1) << pane.screen();
  EXPECT_EQ(pane.screen().find("Writing"), std::string::npos) << pane.screen();
  EXPECT_EQ(read_file(folder_ / "Cell.png"), kOldPicture);
  std::vector<std::string> left = files_in(folder_);
  // The pane keeps its socket and tmux.conf in this same folder, so names that begin with "tmux"
  // are taken out before the comparison.
  left.erase(std::remove_if(left.begin(), left.end(),
                            [](const std::string& name) { return name.rfind("tmux", 0) == 0; }),
             left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Cell.png", "Cell.txt"}));
}

}  // namespace
