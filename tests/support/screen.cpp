/*
 * Turns the raw bytes of a run into lines of coloured runs that tests can compare. One pass sends
 * each byte to the escape handler, the line end or the current line, with the colour and the
 * unfinished line carried between them; the colour outlives a line end. Sequences that don't fit
 * are noted as oddities and parsing goes on. The builders make expected lines of the same shape,
 * and the printing operators escape control bytes so that failures stay readable.
 */
#include "support/screen.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace quelbra::test {

namespace {

constexpr char kEscape = '\x1b';

// SGR colour digit (30 + d, 90 + d) to palette number: the ANSI order is black, red, green,
// yellow, blue, magenta, cyan, white; the palette order is black, blue, green, cyan, red, ...
constexpr int kPaletteOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives 34 as kPaletteOfAnsi[4] = 1 and its bright form 94 as 1 + 8 = 9; codes outside both ranges
// have no palette number.
std::optional<int> Foreground(int code) {
  if (code >= 30 && code <= 37) return kPaletteOfAnsi[code - 30];
  if (code >= 90 && code <= 97) return kPaletteOfAnsi[code - 90] + 8;
  return std::nullopt;
}

// Digits only, so a sign or a second ';' fails; the limit of four digits keeps the value at 9999
// or less.
std::optional<int> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Serves one output only, since Parse moves the finished screen out of the object.
class Parser {
 public:
  Screen Parse(std::string_view output) {
    std::size_t i = 0;
    while (i < output.size()) {
      char c = output[i];
      if (c == kEscape) {
        i = Sequence(output, i);
      } else if (c == '\n') {
        EndLine();
        ++i;
      } else {
        AddText(c);
        ++i;
      }
    }
    if (!line_.runs.empty()) {
      line_.ended = false;
      screen_.lines.push_back(std::move(line_));
    }
    screen_.finalColour = colour_;
    return std::move(screen_);
  }

 private:
  // Handles the sequence at output[start]; returns the index behind it.
  std::size_t Sequence(std::string_view output, std::size_t start) {
    std::size_t i = start + 1;
    // Only the ESC is consumed: the byte after it is parsed again as text, a line end or a new
    // ESC.
    if (i >= output.size() || output[i] != '[') {
      Odd("lone ESC at byte " + std::to_string(start));
      return i;
    }
    ++i;
    std::size_t paramsStart = i;
    while (i < output.size() && output[i] >= 0x20 && output[i] <= 0x3F) ++i;
    if (i >= output.size()) {
      Odd("unfinished sequence " + Escaped(output.substr(start)));
      return i;
    }
    std::string_view params = output.substr(paramsStart, i - paramsStart);
    char final = output[i];
    std::size_t end = i + 1;
    std::string whole = Escaped(output.substr(start, end - start));

    if (final == 'h' && params == "?25") {
      line_.cursorShown = true;
    } else if (final == 'm' && params == "0") {
      if (end != output.size()) Odd("reset before the end: " + whole);
      screen_.resetAtEnd = end == output.size();
    } else if (final == 'm') {
      // For ESC[93;40m the part before the ';' gives 93, so palette 6 + 8 = 14, and the rest gives
      // 40. Without a ';' there is no background and the sequence is odd.
      std::size_t semicolon = params.find(';');
      std::optional<int> fg = Number(params.substr(0, semicolon));
      std::optional<int> bg =
          semicolon == std::string_view::npos ? std::nullopt : Number(params.substr(semicolon + 1));
      std::optional<int> palette = fg ? Foreground(*fg) : std::nullopt;
      if (!palette || !bg) {
        Odd("unknown colour sequence " + whole);
      } else {
        if (*bg != 40) Odd("background other than black: " + whole);
        colour_ = *palette;
        if (line_.runs.empty()) line_.colourFirst = true;
      }
    } else {
      Odd("unknown sequence " + whole);
    }
    return end;
  }

  void AddText(char c) {
    // A run starts only when text arrives in a different colour, so setting the same colour again
    // doesn't split a run.
    if (line_.runs.empty() || line_.runs.back().colour != colour_) line_.runs.push_back(Run{"", colour_});
    line_.runs.back().text += c;
  }

  void EndLine() {
    if (!line_.runs.empty()) {
      std::string& last = line_.runs.back().text;
      // If the colour changed between the text and the \r, that \r is a run of its own; it is
      // removed once empty, so \n and \r\n give equal lines.
      if (!last.empty() && last.back() == '\r') last.pop_back();
      if (last.empty()) line_.runs.pop_back();
    }
    screen_.lines.push_back(std::move(line_));
    line_ = Line{};
  }

  void Odd(std::string what) { screen_.oddities.push_back(std::move(what)); }

  Screen screen_;
  Line line_;
  int colour_ = kNoColour;
};

}  // namespace

std::string Line::Text() const {
  std::string text;
  for (const Run& run : runs) text += run.text;
  return text;
}

Line Line::WithCursor() const {
  Line line = *this;
  line.cursorShown = true;
  return line;
}

Line Line::Unended() const {
  Line line = *this;
  line.ended = false;
  return line;
}

Line NewColour(int colour, std::string text) {
  Line line = SameColour(colour, std::move(text));
  line.colourFirst = true;
  return line;
}

Line SameColour(int colour, std::string text) {
  Line line;
  if (!text.empty()) line.runs.push_back(Run{std::move(text), colour});
  return line;
}

// Qualified because the member's own name would hide the free function.
std::vector<std::string> Screen::Texts() const { return test::Texts(lines); }

Screen ParseScreen(std::string_view output) { return Parser{}.Parse(output); }

std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const Line& line : lines) texts.push_back(line.Text());
  return texts;
}

std::string PlainText(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) text += line.Text() + (line.ended ? "\n" : "");
  return text;
}

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control byte.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Run& run) {
  return out << "[" << run.colour << "]\"" << Escaped(run.text) << "\"";
}

std::ostream& operator<<(std::ostream& out, const Line& line) {
  out << (line.colourFirst ? "set " : "    ");
  if (line.runs.empty()) out << "(empty)";
  for (const Run& run : line.runs) out << run;
  if (line.cursorShown) out << " +cursor";
  if (!line.ended) out << " (no line end)";
  return out;
}

}  // namespace quelbra::test
