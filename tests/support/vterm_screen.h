// A real terminal emulator (libvterm) for the tests: fed bytes, read back as
// cells, colours and the cursor, as a person would see the screen.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <vterm.h>

#include <ostream>
#include <string>

namespace test {

class VtermScreen {
 public:
  VtermScreen(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &VtermScreen::OnProperty;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Every cell 'X' in the default colours: a cell still showing it after
  // the next output was not written by it.
  void Mark() {
    std::string marks = "\x1b[0m";
    for (int row = 0; row < rows_; ++row)
      marks += "\x1b[" + std::to_string(row + 1) + ";1H" + std::string(size_t(columns_), 'X');
    Feed(marks);
  }

  // The cell's character (0 for a cell never written).
  uint32_t Char(int column, int row) const { return Cell(column, row).chars[0]; }

  // A colour as the cell holds it: default, a palette index, or 24-bit RGB.
  struct Colour {
    enum Kind { kDefault, kIndexed, kRgb } kind = kDefault;
    uint32_t value = 0;  // the index, or RGB packed as 0xRRGGBB
    bool operator==(const Colour&) const = default;
  };
  static Colour Default() { return {}; }
  static Colour Indexed(uint32_t index) { return {Colour::kIndexed, index}; }
  static Colour Rgb(uint32_t rgb) { return {Colour::kRgb, rgb}; }

  Colour Foreground(int column, int row) const { return Convert(Cell(column, row).fg); }
  Colour Background(int column, int row) const { return Convert(Cell(column, row).bg); }

  int cursor_row() const { return Cursor().row; }
  int cursor_column() const { return Cursor().col; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  static int OnProperty(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE)
      static_cast<VtermScreen*>(user)->cursor_visible_ = value->boolean;
    return 1;
  }

  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }

  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  static Colour Convert(const VTermColor& c) {
    if ((c.type & VTERM_COLOR_DEFAULT_MASK) != 0) return Default();
    if (VTERM_COLOR_IS_RGB(&c))
      return Rgb(uint32_t(c.rgb.red) << 16 | uint32_t(c.rgb.green) << 8 | c.rgb.blue);
    return Indexed(c.indexed.idx);
  }

  int columns_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
};

inline std::ostream& operator<<(std::ostream& os, const VtermScreen::Colour& c) {
  switch (c.kind) {
    case VtermScreen::Colour::kDefault: return os << "default";
    case VtermScreen::Colour::kIndexed: return os << "index " << c.value;
    case VtermScreen::Colour::kRgb: {
      char hex[8];
      snprintf(hex, sizeof hex, "#%06X", unsigned(c.value));
      return os << hex;
    }
  }
  return os;
}

}  // namespace test
