#include "arrival_animation.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "formats/sauce/sauce_fonts.h"
#include "host/host_files/host_files.h"
#include "pc/machine/machine.h"
#include "pictures/ansi_interpreter.h"
#include "screen/screen_buffer.h"

namespace tool {
namespace {

constexpr int32_t kColumns = 80;
constexpr int32_t kBitsPerByte = 10;

// The PNG file as it is built: chunks with their lengths and CRCs.
class PngChunks {
 public:
  PngChunks() {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes_.assign(std::begin(kSignature), std::end(kSignature));
  }
  void Chunk(const char (&type)[5], std::span<const uint8_t> data) {
    Put32(static_cast<uint32_t>(data.size()));
    const size_t type_at = bytes_.size();
    bytes_.insert(bytes_.end(), type, type + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Put32(static_cast<uint32_t>(
        crc32(0, bytes_.data() + type_at, static_cast<uInt>(bytes_.size() - type_at))));
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
  }
  std::vector<uint8_t> bytes_;
};

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The rectangle of `pixels` (one byte a pixel, `width` a row), each row behind its filter
// byte (none), deflated; appended to `out`.
bool Deflate(const std::vector<uint8_t>& pixels, int width, int x, int y, int w, int h,
             std::vector<uint8_t>& out) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(w + 1) * h);
  for (int row = y; row < y + h; ++row) {
    raw.push_back(0);
    const uint8_t* from = pixels.data() + static_cast<size_t>(row) * width + x;
    raw.insert(raw.end(), from, from + w);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  const size_t at = out.size();
  out.resize(at + size);
  if (compress2(out.data() + at, &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    return false;
  }
  out.resize(at + size);
  return true;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The smallest rectangle holding every pixel that differs, rows y0 to y1 only; one pixel at
// the top left when none does (every frame has a rectangle of its own).
Rect ChangedRect(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                 int y0, int y1) {
  int left = width, right = -1, top = -1, bottom = -1;
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* a = before.data() + static_cast<size_t>(y) * width;
    const uint8_t* b = after.data() + static_cast<size_t>(y) * width;
    if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int l = 0;
    while (a[l] == b[l]) ++l;
    int r = width - 1;
    while (a[r] == b[r]) --r;
    left = std::min(left, l);
    right = std::max(right, r);
  }
  if (top < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

int64_t ArrivalFrameCount(int64_t bytes, const ArrivalAnimation& animation) {
  // The first frame j with j * baud / (10 * fps) >= bytes, then one for frame 0.
  const int64_t per = int64_t{kBitsPerByte} * animation.fps;
  return (bytes * per + animation.baud - 1) / animation.baud + 1;
}

bool WriteArrivalAnimation(const std::vector<uint8_t>& picture, int32_t rows,
                           const ArrivalAnimation& animation, const textmode::TextPalette& palette,
                           const textmode::Font& font, const std::string& path,
                           std::string* error) {
  machine::MachineConfig config;
  config.adlib = false;
  machine::Machine pc(config);
  pc.SetHeapLimit(uint64_t{4} * kColumns * (rows + 1));
  machine::Machine::Binding binding(pc);
  ScreenBuffer page;
  page.AllocatePage(kColumns, rows + 1);  // a row below, where a last line end goes
  page.FillRect(0, 0, kColumns - 1, rows, 0, 0);
  page.GotoXY(0, 0);

  textmode::RenderOptions options;
  options.cell_width = animation.cell_width;
  const size_t row_cells = 2 * static_cast<size_t>(kColumns);
  const std::span<const uint8_t> shown(page.Page, row_cells * rows);
  textmode::IndexedImage frame;
  textmode::RenderCells(shown, kColumns, palette, font, frame, options);
  const int width = frame.width;
  const int cell_height = frame.height / rows;
  // What the file shows: the frame's lines, each as often as a stretched picture draws it
  // (output line j shows line j * lines / out_lines), or once.
  const int64_t lines = frame.height;
  const int64_t out_lines = animation.stretched ? sauce::StretchedHeight(lines) : lines;
  const auto first_out = [&](int64_t k) {
    return static_cast<int>((k * out_lines + lines - 1) / lines);
  };
  std::vector<uint8_t> shown_pixels(static_cast<size_t>(out_lines) * width);
  const auto show_lines = [&](int from, int to) {  // frame lines [from, to)
    for (int k = from; k < to; ++k) {
      for (int j = first_out(k); j < first_out(k + 1); ++j) {
        std::copy_n(frame.pixels.begin() + static_cast<size_t>(k) * width, width,
                    shown_pixels.begin() + static_cast<size_t>(j) * width);
      }
    }
  };
  show_lines(0, frame.height);

  PngChunks png;
  std::vector<uint8_t> header;
  Append32(header, static_cast<uint32_t>(width));
  Append32(header, static_cast<uint32_t>(out_lines));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
  png.Chunk("IHDR", header);
  std::vector<uint8_t> colours;
  for (const textmode::Rgb8& c : frame.palette) colours.insert(colours.end(), {c.r, c.g, c.b});
  png.Chunk("PLTE", colours);
  const int64_t frames = ArrivalFrameCount(static_cast<int64_t>(picture.size()), animation);
  if (frames > UINT32_MAX / 2) {
    *error = path + ": too many frames";
    return false;
  }
  std::vector<uint8_t> control;
  Append32(control, static_cast<uint32_t>(frames));
  Append32(control, 1);  // played once, the finished picture staying
  png.Chunk("acTL", control);

  // The frames, drawn by feeding the interpreter what arrived since the last one; only the
  // rows of cells that changed are drawn again.
  std::vector<uint8_t> chunks;  // the frames' fcTL and fdAT, behind the default image
  uint32_t sequence = 0;
  std::vector<uint8_t> before(shown_pixels.size(), 0xFF);
  std::vector<uint8_t> cells_before(shown.begin(), shown.end());
  textmode::IndexedImage band;
  AnsiInterpreter interpreter;
  interpreter.Begin(page, 0, 0);
  int64_t fed = 0;
  for (int64_t j = 0; j < frames; ++j) {
    const int64_t due =
        std::min<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(j) * animation.baud /
                                               (uint64_t{kBitsPerByte} * animation.fps)),
                          static_cast<int64_t>(picture.size()));
    interpreter.Feed(picture.data() + fed, static_cast<int32_t>(due - fed));
    fed = due;
    int first_row = 0, last_row = rows - 1;
    if (j > 0) {
      while (first_row < rows &&
             std::memcmp(page.Page + first_row * row_cells,
                         cells_before.data() + first_row * row_cells, row_cells) == 0) {
        ++first_row;
      }
      while (last_row >= first_row &&
             std::memcmp(page.Page + last_row * row_cells,
                         cells_before.data() + last_row * row_cells, row_cells) == 0) {
        --last_row;
      }
    }
    if (first_row <= last_row) {
      textmode::RenderCells(std::span<const uint8_t>(page.Page + first_row * row_cells,
                                                     row_cells * (last_row - first_row + 1)),
                            kColumns, palette, font, band, options);
      std::copy(band.pixels.begin(), band.pixels.end(),
                frame.pixels.begin() + static_cast<size_t>(first_row) * cell_height * width);
      std::memcpy(cells_before.data() + first_row * row_cells, page.Page + first_row * row_cells,
                  row_cells * (last_row - first_row + 1));
      show_lines(first_row * cell_height, (last_row + 1) * cell_height);
    }
    // The shown lines of the changed rows of cells.
    const int from_line = first_out(int64_t{first_row} * cell_height);
    const int end_line = first_out(int64_t{last_row + 1} * cell_height);
    const Rect r = j == 0 ? Rect{0, 0, width, static_cast<int>(out_lines)}
                   : first_row <= last_row
                       ? ChangedRect(before, shown_pixels, width, from_line, end_line - 1)
                       : Rect{0, 0, 1, 1};
    std::vector<uint8_t> fctl;
    Append32(fctl, sequence++);
    for (const int v : {r.w, r.h, r.x, r.y}) Append32(fctl, static_cast<uint32_t>(v));
    // delay 1/fps; dispose: none (the next frame draws over this one); blend: source.
    fctl.insert(fctl.end(), {0, 1, static_cast<uint8_t>(animation.fps >> 8),
                             static_cast<uint8_t>(animation.fps), 0, 0});
    PngChunks frame_chunks;
    std::vector<uint8_t> fdat;
    Append32(fdat, sequence++);
    if (!Deflate(shown_pixels, width, r.x, r.y, r.w, r.h, fdat)) {
      *error = path + ": cannot compress a frame";
      return false;
    }
    // Chunks of their own, moved behind the default image below.
    frame_chunks.Chunk("fcTL", fctl);
    frame_chunks.Chunk("fdAT", fdat);
    chunks.insert(chunks.end(), frame_chunks.Bytes().begin() + 8, frame_chunks.Bytes().end());
    if (first_row <= last_row) {
      const size_t from = static_cast<size_t>(from_line) * width;
      const size_t to = static_cast<size_t>(end_line) * width;
      std::copy(shown_pixels.begin() + from, shown_pixels.begin() + to, before.begin() + from);
    }
  }
  interpreter.End();

  // The default image: the last frame, the finished picture.
  std::vector<uint8_t> image;
  if (!Deflate(shown_pixels, width, 0, 0, width, static_cast<int>(out_lines), image)) {
    *error = path + ": cannot compress the picture";
    return false;
  }
  png.Chunk("IDAT", image);
  std::vector<uint8_t> bytes = png.Bytes();
  bytes.insert(bytes.end(), chunks.begin(), chunks.end());
  PngChunks end;
  end.Chunk("IEND", {});
  bytes.insert(bytes.end(), end.Bytes().begin() + 8, end.Bytes().end());
  page.Done();
  return host_files::WriteFile(path, bytes, error);
}

}  // namespace tool
