/*
 * Feeds byte strings to a KeyDecoder and compares the full list of keys that comes out, so a key
 * too many fails as surely as a missing one. A shared table of sequences goes through twice, once
 * in a single push and once byte by byte, and both ways must give the same keys. The tests after
 * it drive one decoder through several steps, to check what it carries from call to call: a
 * waiting Esc, an open paste, settings, added sequences and reports. No clock runs; a time-out is
 * simulated by calling FlushTimeout while WaitTimeMs is not negative.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_codes.h"

namespace velloran::console::keys {
namespace {

// Decodes bytes whole, then lets every time-out pass.
std::vector<KeyCode> Decode(std::string_view bytes, KeyDecoder* state = nullptr) {
  // Without a state the bytes meet a fresh decoder, so nothing leaks from one call to the next.
  // With one, its settings, added sequences and untaken reports carry over, but since all waits
  // are flushed before returning, no half sequence or open paste does.
  KeyDecoder local;
  KeyDecoder& d = state ? *state : local;
  std::vector<KeyCode> out;
  // The flush loop after this ends only if FlushTimeout brings the decoder to a WaitTimeMs of -1;
  // a decoder that kept waiting would hang the test rather than fail it.
  d.PushBytes(bytes, out);
  while (d.WaitTimeMs() >= 0) d.FlushTimeout(out);
  return out;
}

// Nothing is flushed between the bytes, only after the last one. Flushing after each would turn
// ESC [ A into Esc, '[' and 'A' instead of Up.
std::vector<KeyCode> DecodeByteByByte(std::string_view bytes) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  // The view points at the loop variable, which the next round overwrites, so this also relies on
  // the decoder keeping its own copy of the bytes it holds.
  for (char c : bytes) d.PushBytes(std::string_view(&c, 1), out);
  while (d.WaitTimeMs() >= 0) d.FlushTimeout(out);
  return out;
}

// One table row: bytes go in, exactly keys must come out. A modifier parameter is 1 plus a bit
// sum: in ESC [ 1;5A, 5 is 1 + 4, Ctrl, so Ctrl+Up; kitty's 69 is 1 + 4 + 64, Ctrl with a lock
// bit, which still gives Ctrl+S. Rows for swallowed input often end in a plain letter, to show
// that decoding resumes right after the sequence.
struct Case {
  // Printed when the row fails; the loops compare many rows on one line of code, so this is what
  // tells them apart.
  const char* what;
  // A std::string and not a C string, because a row may hold a NUL byte, which would otherwise cut
  // the input short.
  std::string bytes;
  std::vector<KeyCode> keys;
};

// Real sequences of xterm, VTE, tmux/screen, rxvt, the Linux console and kitty.
const Case kCases[] = {
    {"letters and digits", "aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
    {"Enter as CR, LF as itself", "\r\n", {kEnter, kLineFeed}},
    {"Tab", "\t", {kTab}},
    {"Backspace as DEL and Ctrl+H", "\x7f\x08", {kBackspace, kBackspace}},
    {"Ctrl+letters", "\x01\x13\x1a\x03", {1, kCtrlS, 26, 3}},
    {"NUL gives nothing", std::string("a\0b", 3), {'a', 'b'}},
    {"lone Esc after the time-out", "\x1b", {kEsc}},
    {"Esc Esc", "\x1b\x1b", {kEsc, kEsc}},
    {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
    {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
    {"VT220 editing keys",
     "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
     {kHome, kIns, kDel, kEnd, kPgUp, kPgDn}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kF2, kF3, kF4}},
    {"F5-F12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12}},
    {"rxvt and old xterm F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {kF1, kF2, kF3, kF4}},
    {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {kF1, kF2, kF3, kF4, kF5}},
    {"Shift+Tab", "\x1b[Z", {kShiftTab}},
    {"xterm Ctrl+arrows",
     "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D",
     {kCtrlUp, kCtrlDown, kCtrlRight, kCtrlLeft}},
    {"xterm Ctrl+Home End", "\x1b[1;5H\x1b[1;5F", {kCtrlHome, kCtrlEnd}},
    {"xterm Ctrl+PgUp PgDn", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
    {"xterm Ctrl+Ins Del", "\x1b[2;5~\x1b[3;5~", {kCtrlIns, kCtrlDel}},
    {"xterm Shift+arrows stay arrows", "\x1b[1;2A\x1b[1;2D", {kUp, kLeft}},
    {"xterm Alt+arrows",
     "\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D",
     {kAltUp, kAltDown, kAltRight, kAltLeft}},
    {"Alt wins over Ctrl", "\x1b[1;7A", {kAltUp}},
    {"xterm Shift+F1 F4 F5 F10",
     "\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[21;2~",
     {kShiftF1, -87, -88, -93}},
    {"xterm Ctrl+F1 F3 F10", "\x1b[1;5P\x1b[1;5R\x1b[21;5~", {kCtrlF1, -96, -103}},
    {"xterm Alt+F1 F10", "\x1b[1;3P\x1b[21;3~", {kAltF1, -113}},
    {"F11 F12 with Shift Ctrl Alt",
     "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {-135, -136, -137, -138, -139, -140}},
    {"old xterm SS3 with modifier", "\x1bO5A\x1bO2P\x1bO1;5C", {kCtrlUp, kShiftF1, kCtrlRight}},
    {"VTE Ctrl+End", "\x1b[1;5F", {kCtrlEnd}},
    {"rxvt Ctrl forms",
     "\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[11^",
     {kCtrlPgUp, kCtrlPgDn, kCtrlHome, kCtrlEnd, kCtrlF1}},
    {"rxvt Shift forms", "\x1b[2$\x1b[23$\x1b[24$", {kIns, -135, -136}},
    {"rxvt Ctrl+Shift form", "\x1b[3@", {-147}},
    {"rxvt Shift+F3 and Shift+F10", "\x1b[25~\x1b[34~", {-86, -93}},
    {"rxvt Shift+arrows", "\x1b[a\x1b[d", {kUp, kLeft}},
    {"rxvt Ctrl+arrows", "\x1bOa\x1bOb\x1bOc\x1bOd", {kCtrlUp, kCtrlDown, kCtrlRight, kCtrlLeft}},
    {"rxvt Alt prefix", "\x1b\x1b[A\x1b\x1bOD", {kAltUp, kAltLeft}},
    {"keypad centre", "\x1b[E\x1bOE\x1b[G", {-76, -76, -76}},
    {"keypad application mode: the VT100's digits, point, operators, comma, equals and Enter",
     "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOn\x1bOj\x1bOk\x1bOl\x1bOm"
     "\x1bOo\x1bOX\x1bOM",
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '*', '+', ',', '-', '/', '=', kEnter}},
    {"Alt+letters",
     "\x1bq\x1bp\x1b"
     "a\x1bl\x1bz\x1bm\x1bX",
     {-16, -25, -30, -38, -44, -50, -45}},
    {"Alt+digits", "\x1b\x31\x1b\x39\x1b\x30\x1b-\x1b=", {-120, -128, -129, -130, -131}},
    {"Alt+Backspace Enter Tab", "\x1b\x7f\x1b\r\x1b\t", {-14, -28, -165}},
    {"Alt+Ctrl+S", "\x1b\x13", {-31}},
    {"Alt+[ and Alt+O by time-out", "\x1b[", {-26}},
    {"Alt+O by time-out", "\x1bO", {-24}},
    {"modifyOtherKeys Ctrl+S and Ctrl+Enter", "\x1b[27;5;115~\x1b[27;5;13~", {kCtrlS, 10}},
    {"kitty Esc", "\x1b[27u", {kEsc}},
    {"kitty Ctrl+letters", "\x1b[115;5u\x1b[97;5u\x1b[99;5u\x1b[122;5u", {kCtrlS, 1, 3, 26}},
    {"kitty Ctrl+Shift+letter", "\x1b[115;6u", {kCtrlS}},
    {"kitty lock bits ignored", "\x1b[115;69u\x1b[115;133u", {kCtrlS, kCtrlS}},
    {"kitty Enter Tab Backspace", "\x1b[13u\x1b[9u\x1b[127u", {kEnter, kTab, kBackspace}},
    {"kitty Shift+Tab Ctrl+Tab", "\x1b[9;2u\x1b[9;5u", {kShiftTab, -148}},
    {"kitty Ctrl+Backspace Alt+Backspace", "\x1b[127;5u\x1b[127;3u", {127, -14}},
    {"kitty Alt+letter", "\x1b[120;3u\x1b[120;4u", {-45, -45}},
    {"kitty Shift+letter", "\x1b[97;2u", {'A'}},
    {"kitty F3 and modified F1", "\x1b[13~\x1b[1;5P", {kF3, kCtrlF1}},
    {"kitty keypad", "\x1b[57414u\x1b[57419u\x1b[57399u\x1b[57426;5u", {kEnter, kUp, '0', -147}},
    {"kitty private keys swallowed", "\x1b[57358u\x1b[57441;2ux", {'x'}},
    {"kitty event sub-parameters", "\x1b[115;5:1u", {kCtrlS}},
    {"kitty text code point", "\x1b[233u", {130}},
    {"UTF-8 text to CP437",
     "\xc3\xa9\xc3\xbc\xe2\x96\x91\xce\xb1\xc2\xa0",
     {130, 129, 176, 224, 255}},
    {"UTF-8 characters CP437 lacks are dropped", "a\xe2\x82\xac\xf0\x9f\x98\x80z", {'a', 'z'}},
    {"glyphs of control bytes are not typeable", "\xe2\x99\xa5\xe2\x98\xba", {}},
    {"the house glyph is code 127, typeable; byte 127 is Backspace",
     "\xe2\x8c\x82\x7f",
     {kCtrlBackspace, kBackspace}},
    {"invalid UTF-8 bytes dropped", "\xff\x80\xc3(\xe2\x82x\xed\xa0\x80y", {'(', 'x', 'y'}},
    {"overlong UTF-8 dropped", "\xc0\xaf\xe0\x80\xaf!", {'!'}},
    {"cut UTF-8 at the end dropped", "a\xe2\x96", {'a'}},
    {"cursor position reports swallowed", "\x1b[12;40R\x1b[25;80Rk", {'k'}},
    {"DA answers swallowed", "\x1b[?62;22c\x1b[>1;10;0cq", {'q'}},
    {"focus events swallowed", "\x1b[I\x1b[Oq", {'q'}},
    {"kitty answer swallowed", "\x1b[?1uq", {'q'}},
    {"unknown CSI swallowed whole", "\x1b[99;99;99zq\x1b[5xq", {'q', 'q'}},
    {"unknown tilde key swallowed", "\x1b[99~q", {'q'}},
    {"unknown SS3 swallowed", "\x1bO~q", {'q'}},
    {"intermediate bytes swallowed", "\x1b[2 qq\x1b[?1$yq", {'q', 'q'}},
    {"control byte breaks a sequence", "\x1b[1;\r", {kEnter}},
    {"Esc breaks a sequence", "\x1b[1;5\x1b[A", {kUp}},
    {"UTF-8 breaks a sequence", "\x1b[1\xc3\xa9", {130}},
    {"very long sequence skipped without growing", "\x1b[" + std::string(5000, '1') + "Ax", {'x'}},
    {"paste between its marks", "\x1b[200~ab\x1b[201~x", {kPasteBegin, 'a', 'b', kPasteEnd, 'x'}},
    {"pasted line ends are Enter, CR LF once",
     "\x1b[200~a\r\nb\nc\rd\r\r\x1b[201~",
     {kPasteBegin, 'a', kEnter, 'b', kEnter, 'c', kEnter, 'd', kEnter, kEnter, kPasteEnd}},
    {"pasted Esc, Ctrl+S, Tab and controls dropped",
     "\x1b[200~a\x1b\x13\t\x01\x7f\x1b\x1b\x1b"
     "b\x1b[201~",
     {kPasteBegin, 'a', 'b', kPasteEnd}},
    {"pasted key sequences dropped, the paste goes on",
     "\x1b[200~a\x1b[A\x1b[27u\x1bOP\x1b[3~\x13"
     "b\x1b[201~\x13",
     {kPasteBegin, 'a', 'b', kPasteEnd, kCtrlS}},
    {"pasted text without a glyph: one kNoCharacter for the paste",
     "\x1b[200~a\xe2\x82\xac\xe2\x82\xac\xff"
     "b\x1b[201~",
     {kPasteBegin, 'a', kNoCharacter, 'b', kPasteEnd}},
    {"pasted UTF-8 to CP437, alpha included",
     "\x1b[200~\xce\xb1\xc3\xa9\x1b[201~",
     {kPasteBegin, kAlpha, 130, kPasteEnd}},
    {"a second begin inside a paste means nothing",
     "\x1b[200~a\x1b[200~b\x1b[201~",
     {kPasteBegin, 'a', 'b', kPasteEnd}},
    {"an end without a paste swallowed", "\x1b[201~q", {'q'}},
    {"a paste whose end never comes ends at the time-out",
     "\x1b[200~ab\x1b[201",
     {kPasteBegin, 'a', 'b', kPasteEnd}},
};

TEST(KeyDecoderTest, DecodesSequencesOfRealTerminals) {
  for (const Case& c : kCases) {
    // EXPECT and not ASSERT, so one bad row does not hide the rows after it.
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
  }
}

TEST(KeyDecoderTest, SplitReadsGiveTheSameKeys) {
  for (const Case& c : kCases) {
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.what;
  }
}

TEST(KeyDecoderTest, EscWaitsForTheTimeOutOrTheNextByte) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  EXPECT_EQ(d.WaitTimeMs(), -1);
  d.PushBytes("\x1b", out);
  // The Esc key must not be reported yet: the next byte may still make this a sequence or an Alt
  // key.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.WaitTimeMs(), kEscTimeoutMs);
  d.PushBytes("[", out);
  // ESC [ is still ambiguous: it is Alt+[ if nothing follows, or the start of a longer sequence.
  EXPECT_EQ(d.WaitTimeMs(), kEscTimeoutMs);
  d.PushBytes("1;5", out);
  d.PushBytes("A", out);
  // The final byte A settles the sequence at once, with no time-out needed.
  EXPECT_EQ(d.WaitTimeMs(), -1);
  EXPECT_EQ(out, std::vector<KeyCode>{kCtrlUp});
  out.clear();
  d.PushBytes("\x1b", out);
  // The time-out makes the Esc a key of its own, so the x after it is a plain letter; without this
  // call the two would be Alt+X.
  d.FlushTimeout(out);
  d.PushBytes("x", out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kEsc, 'x'}));
}

// Inside a paste an Esc is never a key, so the short time-out does not cut a paste's end mark in
// two: it waits for the long one, after which the paste is over.
TEST(KeyDecoderTest, PasteWaitsLongerAndEndsAtItsTimeOut) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  d.PushBytes("\x1b[200~ab\x1b", out);
  EXPECT_EQ(d.WaitTimeMs(), kPasteTimeoutMs);
  // These bytes must join the Esc held from the push before to form the end mark. The trailing
  // byte 0x13 is the probe: inside a paste it is dropped, so Ctrl+S appears only if the paste is
  // over.
  d.PushBytes("[201~\x13", out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kPasteBegin, 'a', 'b', kPasteEnd, kCtrlS}));
  out.clear();
  d.PushBytes("\x1b[200~c", out);
  // No partial sequence is held here; the open paste alone is reason to wait.
  EXPECT_EQ(d.WaitTimeMs(), kPasteTimeoutMs);
  d.FlushTimeout(out);
  EXPECT_EQ(d.WaitTimeMs(), -1);
  d.PushBytes("\x13", out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kPasteBegin, 'c', kPasteEnd, kCtrlS}));
}

TEST(KeyDecoderTest, PasteIsCutAtItsLimit) {
  // 100 * 1024 is 102400 characters, well past the limit, and the CR after them shows that a line
  // end is cut like any other character.
  std::string bytes = "\x1b[200~" + std::string(100 * 1024, 'x') + "\r\x1b[201~";
  std::vector<KeyCode> out = Decode(bytes);
  // Stops the test here if the output is too short, since front() and back() on an empty vector
  // are undefined.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.front(), kPasteBegin);
  EXPECT_EQ(out.back(), kPasteEnd);
  // 65536 characters are delivered and the other 36864 dropped; the 2 are kPasteBegin and
  // kPasteEnd, which do not count against the limit. Had the CR come through as Enter, the size
  // would be one more.
  EXPECT_EQ(out.size(), 65536u + 2);
}

TEST(KeyDecoderTest, ResetForgetsAHalfSequenceAndEndsAPaste) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  // Leaves two things open at once: a paste, and inside it the first half of a sequence.
  d.PushBytes("\x1b[200~a\x1b[1;", out);
  d.Reset(out);
  EXPECT_EQ(d.WaitTimeMs(), -1);
  // Had Reset kept the held ESC [ 1; then 5A would complete it and vanish as Ctrl+Up; instead both
  // come as text. The Up and Ctrl+S after them show that the paste is closed too.
  d.PushBytes("5A\x1b[A\x13", out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kPasteBegin, 'a', kPasteEnd, '5', 'A', kUp, kCtrlS}));
  out.clear();
  // With no paste open, Reset must not append a stray kPasteEnd.
  d.Reset(out);
  EXPECT_TRUE(out.empty());
}

TEST(KeyDecoderTest, LinuxConsoleShiftedFunctionKeys) {
  KeyDecoder d;
  d.SetLinuxConsole(true);
  // The same bytes give -86 and -93, Shift+F3 and Shift+F10, when the setting is off. Here they
  // are Shift+F1 and Shift+F8; the Shift codes go down by one per key, so from -88 for F5, F8 is
  // -91.
  EXPECT_EQ(Decode("\x1b[25~\x1b[34~", &d), (std::vector<KeyCode>{kShiftF1, -91}));
}

TEST(KeyDecoderTest, ReportsAreHandedOverOnce) {
  KeyDecoder d;
  EXPECT_EQ(Decode("a\xe2\x82\xac\xff", &d), std::vector<KeyCode>{'a'});
  EXPECT_TRUE(Decode("\x1b[?1u\x1b[?64;1;2c", &d).empty());
  KeyDecoder::Reports reports = d.TakeReports();
  // One for the euro sign, valid UTF-8 without a CP437 glyph, and one for the invalid byte 0xff.
  EXPECT_EQ(reports.dropped_characters, 2);
  // Comes from the answer ESC [ ? 1 u; the device attributes answer pushed after it must not
  // disturb it.
  EXPECT_EQ(reports.kitty_flags, 1);
  reports = d.TakeReports();
  EXPECT_EQ(reports.dropped_characters, 0);
  EXPECT_EQ(reports.kitty_flags, -1);
  // An answer of 0 is still an answer and must stay distinct from -1, which means that none came.
  Decode("\x1b[?0u", &d);
  EXPECT_EQ(d.TakeReports().kitty_flags, 0);
  // Inside a paste a character without a glyph is its kNoCharacter, not a report.
  Decode("\x1b[200~\xe2\x82\xac\x1b[201~", &d);
  EXPECT_EQ(d.TakeReports().dropped_characters, 0);
}

TEST(KeyDecoderTest, AddedSequencesJoinTheTable) {
  KeyDecoder d;
  // The entries mix good ones with ones that must be refused, and their order matters: of two with
  // the same bytes the first is kept. ESC [ 7z is left out because it begins ESC [ 7zA.
  d.AddSequences({
      {"\x1b\t", kShiftTab},  // the Linux console's kcbt
      {"\x1b[99~", kF3},      // a sequence the built-in table does not know
      {"\x1b[99~", kF4},      // the same bytes again: the first counts
      {"\x1b[P", kDel},       // st without keypad transmit mode
      {"\x1b[2$", kF12},      // rxvt's $ form, as a whole
      {"\x1bOM", kEnter},     // kent
      {"\x1b[", kF5},         // a bare introducer: never taken
      {"x", kF5},             // not an escape sequence
      {"\x1b[1", kF6},        // no final byte
      {"\x1b"
       "ab",
       kF7},                 // longer than ESC and one byte, without [ or O
      {"\x1b[5\x1b~", kF8},  // an Esc inside
      {"\x1b[7z", kF9},      // begins the next one: left out
      {"\x1b[7zA", kF10},
      {"\x1b[8~", kNoKey},  // no key code
  });
  // What the decoder must do with the list above. In the row with ESC [ 7zA, z could itself end a
  // CSI sequence, so the decoder has to hold on past it to reach F10; the lone ESC [ 7z after it
  // then gives no key. ESC [ 8~ stays End, as its entry had no key code.
  const Case kAdded[] = {
      {"ESC Tab", "\x1b\t", {kShiftTab}},
      {"an unknown tilde key", "\x1b[99~", {kF3}},
      {"the entry wins over the built-in table", "\x1b[P\x1b[2$", {kDel, kF12}},
      {"keypad Enter", "\x1bOM", {kEnter}},
      {"built-in keys still decode", "\x1b[A\x1bOP\x1b[3~\x1b[8~", {kUp, kF1, kDel, kEnd}},
      {"refused sequences keep their built-in meaning",
       "\x1b[1~\x1b"
       "a",
       {kHome, -30}},
      {"a half of an added sequence", "\x1b[9", {}},
      {"the longer of two added sequences", "\x1b[7zA\x1b[7z", {kF10}},
      {"Alt prefix keeps its meaning", "\x1b\x1b[A", {kAltUp}},
      {"inside a paste added sequences are dropped",
       "\x1b[200~\x1b\tq\x1b[201~",
       {kPasteBegin, 'q', kPasteEnd}},
  };
  // All rows share d, which works because Decode leaves nothing waiting behind it.
  for (const Case& c : kAdded) EXPECT_EQ(Decode(c.bytes, &d), c.keys) << c.what;
  std::vector<KeyCode> out;
  // No flush follows, so both keys must come with their last byte, not at a time-out.
  for (char ch : std::string_view("\x1b[99~\x1b\t")) d.PushBytes(std::string_view(&ch, 1), out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kF3, kShiftTab})) << "byte by byte";
}

TEST(KeyDecoderTest, KittyMeaningsWinOverAddedSequences) {
  KeyDecoder d;
  d.AddSequences({{"\x1b[P", kDel}, {"\x1b\t", kShiftTab}});
  // First shows that the added entry is in force, as otherwise the F1 below would prove nothing
  // about the switch.
  EXPECT_EQ(Decode("\x1b[P", &d), std::vector<KeyCode>{kDel});
  d.SetKittyKeyboard(true);
  // Without the added entries ESC [ P is F1 and ESC Tab is Alt+Tab.
  EXPECT_EQ(Decode("\x1b[P\x1b\t\x1b[27u", &d), (std::vector<KeyCode>{kF1, kAltTab, kEsc}));
}

TEST(KeyDecoderTest, StateStaysSmallOnGarbage) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  std::string garbage;
  // 7919 is odd, so the low byte runs through all 256 values before it repeats: controls, Esc and
  // invalid UTF-8 included. The largest product is about 158 million and fits an int.
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  d.PushBytes(garbage, out);
  // Checked before the flush, which would empty the held bytes and make the limit meaningless.
  EXPECT_LE(d.PendingSize(), 48u);
  while (d.WaitTimeMs() >= 0) d.FlushTimeout(out);
  out.clear();
  // After the flush a known key must decode as if the garbage had never come; the keys that the
  // garbage produced were cleared, as they do not matter here.
  d.PushBytes("\x1b[Aq", out);
  EXPECT_EQ(out, (std::vector<KeyCode>{kUp, 'q'}));
}

}  // namespace
}  // namespace velloran::console::keys
