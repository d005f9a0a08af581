// The console output of a run, read back as lines of coloured text.
//
// The program writes SGR sequences ESC[<f>;<b>m for its colour changes, ESC[?25h to show the
// cursor and possibly ESC[0m as its very last output; everything else is text and line ends
// (\n, or \r\n when a terminal translates them).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quelbra::test {

// Colour of text written before any colour change (and of all text through a pipe).
inline constexpr int kNoColour = -1;

struct Run {
  std::string text;
  int colour = kNoColour;  // foreground palette number 0..15

  bool operator==(const Run&) const = default;
};

struct Line {
  std::vector<Run> runs;     // adjacent text of one colour is one run
  bool colourFirst = false;  // a colour change came before the first character of the line
  bool cursorShown = false;  // the line holds a show-cursor sequence
  bool ended = true;         // false for a last line without line end

  std::string Text() const;
  bool operator==(const Line&) const = default;

  // Builders for expected lines, e.g. SameColour(15, "...: ").WithCursor().
  Line WithCursor() const;
  Line Unended() const;
};

// A whole line of one colour, set just before it.
Line NewColour(int colour, std::string text);
// A whole line in the colour left by an earlier line.
Line SameColour(int colour, std::string text);

struct Screen {
  std::vector<Line> lines;            // a last line without line end is kept when it holds text
  int finalColour = kNoColour;        // the foreground in force when the output ends
  bool resetAtEnd = false;            // ESC[0m was the very last output
  std::vector<std::string> oddities;  // unknown sequences, a background other than black, misplaced reset

  std::vector<std::string> Texts() const;
};

Screen ParseScreen(std::string_view output);

// Texts of expected lines, and the exact bytes that a run through a pipe writes for them (text
// and \n line ends only).
std::vector<std::string> Texts(const std::vector<Line>& lines);
std::string PlainText(const std::vector<Line>& lines);

// Printable form of raw bytes: control bytes and ESC as \xNN.
std::string Escaped(std::string_view bytes);

std::ostream& operator<<(std::ostream& out, const Run& run);
std::ostream& operator<<(std::ostream& out, const Line& line);

}  // namespace quelbra::test
