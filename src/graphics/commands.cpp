#include "graphics/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "common/types.h"
#include "graphics/primitives.h"
#include "serial/comm_port.h"
#include "serial/rx_dump.h"

namespace vistrel {

bool GraphicsActive = false;
ShortString GraphicsBuf;
bool GraphicsSkipLF = false;
TControl* GraphicsImage = nullptr;

namespace {

constexpr uint8_t DLE = 0x10;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr char Sep = '\t';

struct CommandInfo {
  std::string_view Name;  // empty: reachable by its letter only
  char Letter;
  int ArgCount;
};

constexpr std::array<CommandInfo, 10> Commands{{
    {"CLEAR", 'C', 4},
    {"INK", 'I', 4},
    {"LINE", 'L', 4},
    {"PLOT", 'P', 2},
    {"ARC", 'A', 6},
    {"FILL", 'F', 2},
    {"MOVETO", 'M', 2},
    {"DRAWTO", 'D', 2},
    {"SCROLL", 'S', 6},
    {"", '?', 0},
}};

const CommandInfo* FindByLetter(char Letter) {
  for (const CommandInfo& c : Commands)
    if (c.Letter == Letter) return &c;
  return nullptr;
}

const CommandInfo* FindByName(std::string_view Word) {
  for (const CommandInfo& c : Commands)
    if (!c.Name.empty() && c.Name == Word) return &c;
  return nullptr;
}

// The collected text between the DLE and the last byte, as it arrived, on one
// line. Standard output may be closed or full: the terminal goes on regardless.
void WriteDiagLine(std::string_view Verdict) {
  std::string line(Verdict);
  line += ": <DLE>";
  if (GraphicsBuf.size() > 2) line.append(GraphicsBuf.data() + 1, GraphicsBuf.size() - 2);
  line += '\n';
  WriteDiagnosticText(line);
}

// The collected command with every control byte, blank, "," and ";" read as a
// separator, runs of separators as one, and none at either end.
ShortString SplitFields(std::string_view Raw) {
  ShortString s;
  bool pending = false;
  for (char ch : Raw) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x21 || ch == ',' || ch == ';') {
      pending = !s.empty();
    } else {
      if (pending) s.Append(Sep);
      s.Append(ch);
      pending = false;
    }
  }
  return s;
}

// Takes the next field off the front of Rest.
std::string_view NextField(std::string_view& Rest) {
  const std::size_t tab = Rest.find(Sep);
  std::string_view field = Rest.substr(0, tab);
  Rest = tab == std::string_view::npos ? std::string_view{} : Rest.substr(tab + 1);
  return field;
}

// The command word and what follows it. Without arguments the word is taken as
// it came; with them it is upper-cased and may end at a sign, which then
// begins the first argument.
struct ParsedWord {
  std::string Word;
  std::string_view Rest;
};

ParsedWord SplitWord(std::string_view S) {
  const std::size_t tab = S.find(Sep);
  if (tab == std::string_view::npos) return {std::string(S), {}};
  const std::size_t end = std::min({tab, S.find('-'), S.find('+')});
  std::string word(S.substr(0, end));
  for (char& ch : word)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return {std::move(word), S.substr(end == tab ? end + 1 : end)};
}

void SendSizeReply() {
  ShortString reply(std::to_string(GraphicsWidth()));
  reply += ", ";
  reply += std::to_string(GraphicsHeight());
  reply += static_cast<char>(CR);
  SendReply(reply);
}

// Parses and carries out the command in GraphicsBuf; false when it is to be
// abandoned, in which case nothing has been drawn or sent.
bool ExecuteGraphicsCommand() {
  const ShortString fields = SplitFields(GraphicsBuf.view());
  if (fields.empty()) return false;
  ParsedWord parsed = SplitWord(fields.view());
  const CommandInfo* cmd =
      parsed.Word.size() == 1 ? FindByLetter(parsed.Word[0]) : FindByName(parsed.Word);
  if (!cmd) return false;

  std::array<int32_t, 6> a{};
  for (int i = 0; i < cmd->ArgCount; ++i)
    if (!ConvertGraphicsArgument(NextField(parsed.Rest), a[i])) return false;

  switch (cmd->Letter) {
    case 'C': GraphicsClear(a[0], a[1], a[2], a[3]); break;
    case 'I': GraphicsInk(a[0], a[1], a[2], a[3]); break;
    case 'L': GraphicsLine(a[0], a[1], a[2], a[3]); break;
    case 'P': GraphicsPlot(a[0], a[1]); break;
    case 'A':
      GraphicsArc(a[0], a[1], a[2], a[3], static_cast<float>(a[4]), static_cast<float>(a[5]));
      break;
    case 'F': GraphicsFill(a[0], a[1]); break;
    case 'M': GraphicsMoveTo(a[0], a[1]); break;
    case 'D': GraphicsDrawTo(a[0], a[1]); break;
    case 'S': GraphicsScroll(a[0], a[1], a[2], a[3], a[4], a[5]); break;
    case '?': SendSizeReply(); break;
  }
  return true;
}

void GraphicsPass() {
  if (GraphicsImage) {
    if (!GraphicsImage->Visible()) GraphicsImage->Show();
    GraphicsImage->Invalidate();
  }
  if (DiagMode == DiagCodes) WriteDiagLine("PASS");
  GraphicsBuf.clear();
  GraphicsActive = false;
  GraphicsSkipLF = true;
}

void GraphicsFail(ShortString& Output) {
  if (DiagMode == DiagCodes) WriteDiagLine("FAIL");
  Output = GraphicsBuf;
  GraphicsBuf.clear();
  GraphicsActive = false;
}

}  // namespace

bool ConvertGraphicsArgument(std::string_view Field, int32_t& Value) {
  // Checked by hand: the library parsers also take "inf", "nan" and hex forms.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < Field.size() && Field[i] >= '0' && Field[i] <= '9') ++i;
    return i - from;
  };
  const bool plus = !Field.empty() && Field[0] == '+';
  if (!Field.empty() && (Field[0] == '+' || Field[0] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < Field.size() && Field[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < Field.size() && (Field[i] == 'e' || Field[i] == 'E')) {
    ++i;
    if (i < Field.size() && (Field[i] == '+' || Field[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != Field.size()) return false;

  const std::string_view number = plus ? Field.substr(1) : Field;
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small gives 0; too large is a multiple of 2^32, whose low bits are 0.
    Value = 0;
    return true;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  double t = std::trunc(v);
  constexpr double two63 = 9223372036854775808.0, two32 = 4294967296.0;
  // Beyond 64 bits keep the low 32 bits of the truncated value all the same.
  if (!(std::fabs(t) < two63)) t = std::fmod(t, two32);
  Value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
  return true;
}

void ResetGraphicsInterpreter() {
  GraphicsActive = false;
  GraphicsBuf.clear();
  GraphicsSkipLF = false;
}

void FilterGraphicsCommands(ShortString& Output, uint8_t Ch) {
  Output.clear();
  if (GraphicsSkipLF && Ch == LF) return;
  GraphicsSkipLF = false;
  if (Ch == DLE) GraphicsActive = true;
  if (!GraphicsActive) {
    Output.Append(static_cast<char>(Ch));
    return;
  }
  GraphicsBuf.Append(static_cast<char>(Ch));
  if (GraphicsBuf.size() > GraphicsMaxLength) {
    GraphicsFail(Output);
    return;
  }
  if (Ch != CR) return;
  if (ExecuteGraphicsCommand())
    GraphicsPass();
  else
    GraphicsFail(Output);
}

}  // namespace vistrel
