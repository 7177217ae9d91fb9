// Terminal input to scan codes, with time: reads at given moments, and the decoder woken at
// each deadline it names, as the front-end does.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "host/terminal/terminal.h"

namespace {

using terminal::KeyDecoder;

// The decoder's times are in nanoseconds, while the tables and expected strings use milliseconds.
// Format divides by this and drops the remainder.
constexpr int64_t kMs = 1000000;

// Reads are listed in ascending time, because Decode plays them in order and runs the decoder's
// deadlines up to each one.
struct Read {
  int64_t at_ms;
  std::string bytes;
};

// "ms:code ms:code ...", codes in hex.
std::string Format(const std::vector<terminal::ScanEvent>& events) {
  std::string text;
  for (const auto& e : events) {
    char item[32];
    // The separator depends on text still being empty, so there is no leading space, and an empty
    // event list gives "", which the cases that expect no key compare with.
    std::snprintf(item, sizeof item, "%s%lld:%02X", text.empty() ? "" : " ",
                  static_cast<long long>(e.time_ns / kMs), e.code);
    text += item;
  }
  return text;
}

// Plays the reads against a simulated clock: deadlines due by a read's time run first, then its
// bytes are fed. Events are taken once at the end, so the result also shows their order across
// reads.
std::string Decode(KeyDecoder& decoder, const std::vector<Read>& reads, int64_t end_ms = 5000) {
  std::vector<terminal::ScanEvent> events;
  // The deadline is asked for again after each Expire, because one can set the next: a lone ESC at
  // 0 expires at 50 as a press, which sets the release at 130. The loop ends when the next
  // deadline lies beyond t_ns, so Expire has to move it on.
  auto run_until = [&](int64_t t_ns) {
    while (decoder.NextDeadlineNs() <= t_ns) decoder.Expire(decoder.NextDeadlineNs());
  };
  for (const Read& read : reads) {
    // Comes before Feed so that a release already due is not overtaken by the new key: with j at 0
    // and 90, the break at 80 is out before the second make.
    run_until(read.at_ms * kMs);
    decoder.Feed(read.bytes, read.at_ms * kMs);
  }
  // Runs on past the last read so that timed releases still pending come out; the default of 5000
  // is well beyond the latest read in the tables, at 1800.
  run_until(end_ms * kMs);
  return Format(decoder.TakeEvents());
}

// In the expected strings a break code is the make code with 0x80 added (1E gives 9E), and the E0
// prefix is an event of its own. A tap is released 80 ms after its press; a repeating key 120 ms
// after its last repeat, as in 566 + 120 = 686 and 180 + 120 = 300.
TEST(KeyDecoder, TerminalInputBecomesMakeAndBreakCodes) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
    const char* want;
  } cases[] = {
      {"a tap", {{0, "a"}}, "0:1E 80:9E"},
      {"a capital, with Shift around it", {{0, "A"}}, "0:2A 0:1E 80:9E 80:AA"},
      {"a small letter right after a capital lets go of Shift first",
       {{0, "Ab"}},
       "0:2A 0:1E 0:AA 0:30 80:9E 80:B0"},
      {"digits, space, symbols",
       {{0, "7"}, {200, " "}, {400, "!"}},
       "0:08 80:88 200:39 280:B9 400:2A 400:02 480:82 480:AA"},
      {"Enter as CR and as LF, Backspace as DEL and BS, Tab",
       {{0, "\r"}, {200, "\n"}, {400, "\x7f"}, {600, "\b"}, {800, "\t"}},
       "0:1C 80:9C 200:1C 280:9C 400:0E 480:8E 600:0E 680:8E 800:0F 880:8F"},
      {"the grey cursor keys",
       {{0, "\x1b[A"}, {200, "\x1b[B"}, {400, "\x1b[C"}, {600, "\x1b[D"}},
       "0:E0 0:48 80:E0 80:C8 200:E0 200:50 280:E0 280:D0 "
       "400:E0 400:4D 480:E0 480:CD 600:E0 600:4B 680:E0 680:CB"},
      {"application cursor mode and modified keys",
       {{0, "\x1bOA"}, {200, "\x1b[1;5B"}, {400, "\x1bOM"}},
       "0:E0 0:48 80:E0 80:C8 200:E0 200:50 280:E0 280:D0 400:E0 400:1C 480:E0 480:9C"},
      {"Home, End, PgUp and PgDn in their spellings",
       {{0, "\x1b[H"},
        {200, "\x1b[1~"},
        {400, "\x1b[7~"},
        {600, "\x1bOH"},
        {800, "\x1b[F"},
        {1000, "\x1b[4~"},
        {1200, "\x1b[8~"},
        {1400, "\x1bOF"},
        {1600, "\x1b[5~"},
        {1800, "\x1b[6~"}},
       "0:E0 0:47 80:E0 80:C7 200:E0 200:47 280:E0 280:C7 400:E0 400:47 480:E0 480:C7 "
       "600:E0 600:47 680:E0 680:C7 800:E0 800:4F 880:E0 880:CF 1000:E0 1000:4F 1080:E0 1080:CF "
       "1200:E0 1200:4F 1280:E0 1280:CF 1400:E0 1400:4F 1480:E0 1480:CF "
       "1600:E0 1600:49 1680:E0 1680:C9 1800:E0 1800:51 1880:E0 1880:D1"},
      {"Insert and Delete",
       {{0, "\x1b[2~"}, {200, "\x1b[3~"}},
       "0:E0 0:52 80:E0 80:D2 200:E0 200:53 280:E0 280:D3"},
      {"a lone ESC is Esc once nothing has followed for 50 ms", {{0, "\x1b"}}, "50:01 130:81"},
      {"ESC before an escape sequence is Esc, the sequence its key",
       {{0, "\x1b\x1b[A"}},
       "0:01 0:E0 0:48 80:81 80:E0 80:C8"},
      {"a sequence split across two reads", {{0, "\x1b["}, {10, "A"}}, "10:E0 10:48 90:E0 90:C8"},
      {"a held key: one press, the repeat delay, then repeats every 33 ms",
       {{0, "j"}, {500, "j"}, {533, "j"}, {566, "j"}},
       "0:24 80:A4 500:24 533:24 566:24 686:A4"},
      {"slow repeats, 90 ms apart, keep the key down from the first repeat",
       {{0, "j"}, {90, "j"}, {180, "j"}},
       "0:24 80:A4 90:24 180:24 300:A4"},
      {"two taps 200 ms apart are two taps", {{0, "j"}, {200, "j"}}, "0:24 80:A4 200:24 280:A4"},
      {"answers to the queries and non-ASCII text are no keys",
       {{0, "\x1b[?1;2c"}, {10, "\x1b[?0u"}, {20, "\xc3\xa9"}, {30, "\x1b[15~"}},
       ""},
      {"kitty: press, repeat and release as reported",
       {{0, "\x1b[?11u"}, {10, "\x1b[97u"}, {600, "\x1b[97;1:2u"}, {900, "\x1b[97;1:3u"}},
       "10:1E 600:1E 900:9E"},
      {"kitty: Shift is a key of its own",
       {{0, "\x1b[?11u"},
        {10, "\x1b[57441;2u"},
        {20, "\x1b[97;2u"},
        {30, "\x1b[97;2:3u"},
        {40, "\x1b[57441;2:3u"}},
       "10:2A 20:1E 30:9E 40:AA"},
      {"kitty: Esc, Enter and the cursor keys",
       {{0, "\x1b[?11u"},
        {10, "\x1b[27u"},
        {20, "\x1b[27;1:3u"},
        {30, "\x1b[13u"},
        {40, "\x1b[13;1:3u"},
        {50, "\x1b[A"},
        {60, "\x1b[1;1:3A"},
        {70, "\x1b[57419u"},
        {80, "\x1b[57419;1:3u"}},
       "10:01 20:81 30:1C 40:9C 50:E0 50:48 60:E0 60:C8 70:48 80:C8"},
      {"a release event before the flags answer is still taken as reported",
       {{0, "\x1b[A"}, {30, "\x1b[1;1:3A"}},
       "0:E0 0:48 30:E0 30:C8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, since the kitty flags answer and keys still held would carry
    // over into the next one.
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.reads), c.want);
    EXPECT_FALSE(decoder.InterruptRequested());
  }
}

// An unfinished sequence is carried on where its scan stopped: whichever read boundaries
// the bytes come with (one byte a read among them, splitting the CSI from its marker and
// its parameters from their final byte), the keys are the same.
TEST(KeyDecoder, SequencesSplitAtEveryByteDecodeAsWhole) {
  // Down (1;5B) and PgUp (5~) are never released in this stream, so only their makes are expected.
  // The last sequence releases the Up that \x1bOA pressed.
  const std::string stream =
      "\x1b[?11u\x1b[97u\x1b[97;1:3u\x1b[1;5B\x1b[5~\x1bOA\x1b[?1;2c\x1b[57441;2u\x1b[97;2u"
      "\x1b[97;2:3u\x1b[57441;2:3u\x1b[1;1:3A";
  KeyDecoder whole;
  whole.Feed(stream, 0);
  for (const size_t chunk : {1, 2, 3, 5}) {
    SCOPED_TRACE(chunk);
    KeyDecoder split;
    // Each piece is fed at time 0 and Expire is not called, so an ESC at the end of a piece cannot
    // time out into the Esc key. substr shortens the last piece to what is left.
    for (size_t at = 0; at < stream.size(); at += chunk) split.Feed(stream.substr(at, chunk), 0);
    EXPECT_EQ(split.ReportsReleases(), whole.ReportsReleases());
    // TakeEvents empties the decoder, so the comparison uses a fresh one and leaves the events of
    // whole for the literal check after the loop.
    KeyDecoder again;
    again.Feed(stream, 0);
    EXPECT_EQ(Format(split.TakeEvents()), Format(again.TakeEvents()));
  }
  EXPECT_TRUE(whole.ReportsReleases());
  EXPECT_EQ(Format(whole.TakeEvents()),
            "0:1E 0:9E 0:E0 0:50 0:E0 0:49 0:E0 0:48 0:2A 0:1E 0:9E 0:AA 0:E0 0:C8");
}

// The keypad's keys in the kitty encoding (with Num Lock off): the keypad's own codes,
// without the 0xE0 of the grey block, pressed and released as reported.
TEST(KeyDecoder, KittyKeypadKeysAreTheKeypadsCodes) {
  struct Case {
    int number;
    uint8_t scan;
    const char* name;
  } cases[] = {{57417, 0x4B, "Left"},  {57418, 0x4D, "Right"}, {57419, 0x48, "Up"},
               {57420, 0x50, "Down"},  {57421, 0x49, "PgUp"},  {57422, 0x51, "PgDn"},
               {57423, 0x47, "Home"},  {57424, 0x4F, "End"},   {57425, 0x52, "Insert"},
               {57426, 0x53, "Delete"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    const std::string number = std::to_string(c.number);
    char want[32];
    // The release is the same code with the top bit set: Left, 0x4B, gives "10:4B 20:CB".
    std::snprintf(want, sizeof want, "10:%02X 20:%02X", c.scan, c.scan | 0x80);
    EXPECT_EQ(
        Decode(decoder,
               {{0, "\x1b[?11u"}, {10, "\x1b[" + number + "u"}, {20, "\x1b[" + number + ";1:3u"}}),
        want);
  }
  // Just outside the table (the keypad's separator below it, its Begin above): no key.
  for (const int number : {57416, 57427}) {
    SCOPED_TRACE(number);
    KeyDecoder decoder;
    const std::string code = std::to_string(number);
    // The flags answer comes first here too, so the empty result is down to the key number and not
    // to the encoding being off.
    EXPECT_EQ(
        Decode(decoder,
               {{0, "\x1b[?11u"}, {10, "\x1b[" + code + "u"}, {20, "\x1b[" + code + ";1:3u"}}),
        "");
  }
}

// Follows one ESC through both of its timers, calling Expire by hand to check the moment just
// before the timeout as well.
TEST(KeyDecoder, TheWakeUpTimesAreTheEscTimeoutAndTheReleases) {
  KeyDecoder decoder;
  // INT64_MAX stands for nothing pending; the loop in Decode relies on it to stop.
  EXPECT_EQ(decoder.NextDeadlineNs(), INT64_MAX);
  decoder.Feed("\x1b", 100 * kMs);
  EXPECT_EQ(decoder.NextDeadlineNs(), 150 * kMs);
  decoder.Expire(149 * kMs);
  EXPECT_TRUE(decoder.TakeEvents().empty()) << "the rest of a sequence may still come";
  decoder.Expire(150 * kMs);
  EXPECT_EQ(Format(decoder.TakeEvents()), "150:01");
  // The 80 ms hold counts from the press at 150, not from the ESC byte at 100: 150 + 80 = 230.
  EXPECT_EQ(decoder.NextDeadlineNs(), 230 * kMs);
  decoder.Expire(230 * kMs);
  EXPECT_EQ(Format(decoder.TakeEvents()), "230:81");
  EXPECT_EQ(decoder.NextDeadlineNs(), INT64_MAX);
}

TEST(KeyDecoder, KittyEventsNeedNoTimers) {
  KeyDecoder decoder;
  // The flags answer and the key share one read, so the answer must take effect before the bytes
  // behind it are decoded.
  decoder.Feed("\x1b[?11u\x1b[1;1:1B", 0);
  EXPECT_TRUE(decoder.ReportsReleases());
  EXPECT_EQ(Format(decoder.TakeEvents()), "0:E0 0:50");
  EXPECT_EQ(decoder.NextDeadlineNs(), INT64_MAX) << "held until the terminal reports a release";
  // Two seconds is far beyond the 80 ms of a timed release, so the break can only come from this
  // report.
  decoder.Feed("\x1b[1;1:3B", 2000 * kMs);
  EXPECT_EQ(Format(decoder.TakeEvents()), "2000:E0 2000:D0");
}

TEST(KeyDecoder, CtrlCIsAnInterruptInEveryEncoding) {
  // In the CSI u forms 99 is the code of c, and modifier 5 is 1 plus 4 for Ctrl. The third input
  // has no flags answer before it and must still count.
  const char* inputs[] = {"\x03", "abc\x03", "\x1b[99;5u", "\x1b[?11u\x1b[99;5:1u"};
  for (const char* input : inputs) {
    // PrintToString escapes the control bytes, so a failure message does not send a raw ESC to the
    // terminal.
    SCOPED_TRACE(testing::PrintToString(input));
    KeyDecoder decoder;
    decoder.Feed(input, 0);
    EXPECT_TRUE(decoder.InterruptRequested());
  }
  KeyDecoder decoder;
  decoder.Feed("\x1b[99;5:3u\x1b[99u", 0);
  EXPECT_FALSE(decoder.InterruptRequested())
      << "a release of Ctrl+C and a plain c are no interrupt";
}

TEST(KeyDecoder, CtrlZAsksToStopOnceInEveryEncoding) {
  // The same four forms as for Ctrl+C, with 122 for z and 0x1A as the control byte.
  const char* inputs[] = {"\x1a", "ab\x1a", "\x1b[122;5u", "\x1b[?11u\x1b[122;5:1u"};
  for (const char* input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    KeyDecoder decoder;
    decoder.Feed(input, 0);
    EXPECT_TRUE(decoder.TakeStopRequest());
    EXPECT_FALSE(decoder.TakeStopRequest()) << "taken once";
    // Format puts a colon directly before the code, so ":2C" cannot match part of a time. The a
    // and b typed ahead of Ctrl+Z may still be in the events.
    EXPECT_EQ(Format(decoder.TakeEvents()).find(":2C"), std::string::npos) << "no Z key";
  }
  KeyDecoder decoder;
  // Event type 3 is a release and 2 a repeat; the flags answer comes first so that they are read
  // as reported events.
  decoder.Feed("\x1b[?11u\x1b[122;5:3u\x1b[122;5:2u\x1b[122u", 0);
  EXPECT_FALSE(decoder.TakeStopRequest())
      << "a release or repeat of Ctrl+Z and a plain z ask for no stop";
}

}  // namespace
