// Error stack: when messages print and stop by type, their exact layout and
// traceback, template expansion, and the misuse errors of the stack itself.
// Expected texts were laid out by hand from the layout rules (first line
// room 59 minus the header, continuation lines of 64 characters).
#include "splinelib/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <thread>

#include "splinelib/errors_detail.hpp"

namespace splinelib {
namespace {

// Drives the error stack through pushes, posts and pops, then compares the captured text and the
// type and code left behind. The stop handler throws this empty type, so a stop shows up as an
// exception a test can expect, and the process lives on. Error state is shared by all calls, so
// the fixture resets it before and after each test. Message parameters must be set before the
// E1MES that uses them, and pushes and pops must pair by name. The closing death test runs without
// the fixture to see the real stop end a child process.
struct stopped {};

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::reset_error_state();
    // The sink appends, so a test that prints more than once clears out_ itself or compares
    // against an earlier copy. Both the sink and the stop handler are global; the sink holds a
    // pointer to this fixture and must be removed in TearDown before the object goes away.
    detail::set_error_output([this](std::string_view text) { out_ += text; });
    set_stop_handler([] { throw stopped{}; });
  }
  void TearDown() override {
    set_stop_handler(nullptr);
    detail::set_error_output(nullptr);
    detail::reset_error_state();
  }

  // The message printed for the template when posted as an immediate
  // warning (type 6) from an entry routine "R": the text after the fixed
  // start of the first line, which leaves room for 50 characters.
  std::string immediate(std::string_view tmpl) {
    // Parameters set before this call survive the push and are used up by E1MES. Type 6 prints at
    // the post, so the pop adds nothing.
    out_.clear();
    E1PSH("R");
    E1MES(6, 1, tmpl);
    E1POP("R");
    const std::string start = "\n *** WARNING  ERROR 1 from R.  ";
    EXPECT_EQ(out_.substr(0, start.size()), start);
    std::string text = out_.substr(start.size());
    // Drops only the final line end; breaks made by the layout stay in the result and must appear
    // in the expected text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string out_;
};

TEST_F(ErrorsTest, TerminalErrorAtEntryLevelPrintsWhenPostedAndStopsOnPop) {
  E1PSH("DMACH");
  set_message_int(1, 0);
  // The header " 5 from DMACH" takes 13 characters, leaving 59 - 13 = 46. The text up to "and 8"
  // takes 39 with its leading ".  ", and "inclusive." would make it 50, so it moves to the next
  // line.
  E1MES(5, 5, "The argument must be between 1 and 8 inclusive. N = %(I1)");
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 5 from DMACH.  The argument must be between 1 and 8\n"
            " ***          inclusive. N = 0\n");
  // Printing and stopping are separate steps for type 5: the text appears at the post, the stop
  // waits for the pop. The copy shows that the pop does not print again.
  const std::string printed = out_;
  EXPECT_THROW(E1POP("DMACH"), stopped);
  EXPECT_EQ(out_, printed);
}

TEST_F(ErrorsTest, FatalErrorPostedDeepPrintsAtEntryLevelWithEntryNameAndStops) {
  E1PSH("DSPLEZ");
  E1PSH("DS2LEZ");
  E1PSH("DB2INT");
  set_message_int(1, 3);
  set_message_int(2, 8);
  E1MES(4, 7, "The data abscissae must be distinct: XDATA(%(I1)) = XDATA(%(I2)).");
  E1POP("DB2INT");
  // N1RTY(0) reads the current level, here DS2LEZ, and N1RTY(1) the level just popped, here
  // DB2INT. Both give 4 because the pop handed the error down to the caller.
  EXPECT_EQ(N1RTY(0), 4);
  EXPECT_EQ(N1RTY(1), 4);
  EXPECT_EQ(N1RCD(1), 7);
  E1POP("DS2LEZ");
  EXPECT_EQ(out_, "");
  EXPECT_THROW(E1POP("DSPLEZ"), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** FATAL    ERROR 7 from DSPLEZ.  The data abscissae must be distinct:\n"
            " ***          XDATA(3) = XDATA(8).\n");
}

TEST_F(ErrorsTest, WarningPrintsAtEntryLevelAndTheProgramGoesOn) {
  E1PSH("DC2SCV");
  E1PSH("DC3SCV");
  E1MES(3, 2, "The smoothing parameter reached its lower bound.");
  E1POP("DC3SCV");
  EXPECT_EQ(out_, "");
  E1POP("DC2SCV");
  EXPECT_EQ(out_,
            "\n"
            " *** WARNING  ERROR 2 from DC2SCV.  The smoothing parameter reached its lower\n"
            " ***          bound.\n");
  // A popped level keeps its type and code until that level is used again, which is how a caller
  // can ask about a routine that has already returned.
  EXPECT_EQ(N1RTY(1), 3);
  EXPECT_EQ(N1RCD(1), 2);
  // The warning reached the program's level too; a later clean call starts
  // afresh.
  EXPECT_EQ(N1RTY(0), 3);
  E1PSH("DC2SCV");
  E1POP("DC2SCV");
  EXPECT_EQ(N1RTY(1), 0);
}

TEST_F(ErrorsTest, ImmediateErrorBelowTheEntryLevelPrintsATraceback) {
  E1PSH("DSPLEZ");
  // Only the printed name is raised. The pop below must still use the spelling that was pushed,
  // since names are compared with case.
  E1PSH("dL2TRB");  // printed with its first letter raised
  set_message_double(1, 1234.5);
  set_message_real(2, 1234.5f);
  // "(Called internally)" marks the levels above the entry routine, so DSPLEZ has no mark. Its
  // type and code are still 0 because the traceback is written at the post, before any pop hands
  // the error down.
  E1MES(5, 3, "The matrix is singular at %(D1), %(R2).");
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 3 from DL2TRB.  The matrix is singular at\n"
            " ***          1.234500000000000D+03, 1.234500E+03.\n"
            "     Here is a traceback of subprogram calls in reverse order:\n"
            "     Routine name                    Error type  Error code\n"
            "     ------------                    ----------  ----------\n"
            "     DL2TRB                               5           3    (Called internally)\n"
            "     DSPLEZ                               0           0\n"
            "     USER                                 0           0\n");
  const std::string printed = out_;
  // Stops when the posting routine returns, with nothing more printed.
  EXPECT_THROW(E1POP("dL2TRB"), stopped);
  EXPECT_EQ(out_, printed);
}

TEST_F(ErrorsTest, ImmediateTypesPrintWhenPostedAndStopOnlyWhenFatal) {
  for (const int type : {6, 7}) {
    SCOPED_TRACE(type);
    detail::reset_error_state();
    out_.clear();
    E1PSH("DSPLEZ");
    E1PSH("DS7LEZ");
    E1MES(type, 4, "Posted now.");
    EXPECT_NE(out_.find("ERROR 4 from DS7LEZ.  Posted now.\n"), std::string::npos);
    EXPECT_NE(out_.find("Here is a traceback"), std::string::npos);
    const std::string printed = out_;
    // This pop must return even for type 7. Unlike type 5, which stops when its poster returns,
    // type 7 stops only when the entry routine is popped.
    E1POP("DS7LEZ");
    if (type == 6) {
      E1POP("DSPLEZ");
      // The type is still handed down to the entry level although its message has already been
      // printed.
      EXPECT_EQ(N1RTY(1), 6);
    } else {
      EXPECT_THROW(E1POP("DSPLEZ"), stopped);
    }
    EXPECT_EQ(out_, printed);  // not printed a second time
  }
}

TEST_F(ErrorsTest, NotesAndAlertsAreNeverPrintedAndNotesStayWithThePoster) {
  E1PSH("DSPLEZ");
  E1PSH("DB2INT");
  E1MES(1, 5, "A note.");
  E1POP("DB2INT");
  // The poster's own level still shows type 1, but the caller's level stays 0: a note is not
  // handed down by the pop.
  EXPECT_EQ(N1RTY(1), 1);
  EXPECT_EQ(N1RTY(0), 0);
  E1MES(2, 6, "An alert.");
  E1POP("DSPLEZ");
  EXPECT_EQ(N1RTY(1), 2);
  EXPECT_EQ(N1RCD(1), 6);
  EXPECT_EQ(out_, "");
}

TEST_F(ErrorsTest, TypeOrCodeZeroClearsAndABlankTemplateKeepsThePendingMessage) {
  E1PSH("R");
  E1MES(3, 4, "First text.");
  E1MES(-1, 5, " ");  // keeps type 3 and the text, code becomes 5
  E1POP("R");
  EXPECT_EQ(out_, "\n *** WARNING  ERROR 5 from R.  First text.\n");

  out_.clear();
  E1PSH("R");
  E1MES(3, 4, "Cleared.");
  // Type 0 clears the pending error, while code -1 means keep the code. Hence the type reads 0 and
  // the code still 4 after the pop.
  E1MES(0, -1, "");
  E1POP("R");
  EXPECT_EQ(out_, "");
  EXPECT_EQ(N1RTY(1), 0);
  EXPECT_EQ(N1RCD(1), 4);
}

TEST_F(ErrorsTest, PrintWithNothingPendingWritesNothing) {
  E1PSH("R");
  print_error_message();
  E1POP("R");
  EXPECT_EQ(out_, "");
}

// ------------------------------------------------------------- templates

TEST_F(ErrorsTest, PlaceholdersWithoutParametersArePrintedLiterally) {
  // The kind letter matches in either case, so %(i1) finds the same value as %(I1). A placeholder
  // with no value stays in the text as written.
  set_message_int(1, 50);
  EXPECT_EQ(immediate("I1=%(I1) I2=%(I2) i1=%(i1)"), "I1=50 I2=%(I2) i1=50");
  // Parameter 1 is given a value here so that the unclosed "%(I1" could be expanded if the missing
  // parenthesis were overlooked.
  set_message_int(1, 7);
  EXPECT_EQ(immediate("%(X1) %(I0) %(I1"), "%(X1) %(I0) %(I1");
  // Parameters last until the next message only.
  EXPECT_EQ(immediate("%(I1)"), "%(I1)");
}

TEST_F(ErrorsTest, TheFirstOfTwoSettingsOfAParameterIsUsed) {
  // A second setting does not replace the first, so a value cannot be corrected once set; it lasts
  // until the next message.
  set_message_int(1, 5);
  set_message_int(1, 6);
  set_message_int(2, -12);
  EXPECT_EQ(immediate("%(I1) %(I2)"), "5 -12");
}

TEST_F(ErrorsTest, ParameterIndexOutsideOneToNineIsIgnored) {
  set_message_int(0, 1);
  set_message_int(10, 1);
  set_message_int(-1, 1);
  set_message_double(-1, 1.0);
  set_message_real(-2, 1.0f);
  // For text a negative index is a flag to keep trailing blanks, so -10 is refused for its size,
  // not its sign. For numbers any negative index is refused.
  set_message_text(-10, "x");
  set_message_text(0, "x");
  EXPECT_EQ(immediate("%(I0)%(I1)%(D1)%(R2)%(L1)"), "%(I0)%(I1)%(D1)%(R2)%(L1)");
}

TEST_F(ErrorsTest, TextParametersTrimTrailingBlanksUnlessTheIndexIsNegative) {
  set_message_text(1, "ab  ");
  set_message_text(2, "   ");
  set_message_text(3, "");
  set_message_text(-4, "cd  ");
  set_message_text(-5, "");
  // A blank or empty text under a positive index still yields one blank, as for 2 and 3. Only a
  // negative index can give an empty replacement, as for 5.
  EXPECT_EQ(immediate("[%(L1)][%(L2)][%(L3)][%(L4)][%(L5)]"), "[ab][ ][ ][cd  ][]");
  // At most 255 characters are kept.
  set_message_text(1, std::string(300, 'q'));
  set_message_text(2, "after");
  E1PSH("R");
  E1MES(3, 1, "%(L1)|%(L2)");
  out_.clear();
  // Type 3 is held at the post, so it is printed by request here. The count of 255 below also
  // shows that the pop does not print it again, which would give 510.
  print_error_message();
  E1POP("R");
  EXPECT_NE(out_.find("after"), std::string::npos);
  std::string letters;
  for (char c : out_)
    if (c == 'q') letters += c;
  EXPECT_EQ(letters.size(), 255u);
}

TEST_F(ErrorsTest, ParameterThatWouldOverflowTheBufferIsIgnored) {
  // The first entry takes 4 + 3 + 1 + 255 = 263 characters; an entry of
  // length v is then accepted while 264 + v + 8 <= 300.
  set_message_text(1, std::string(255, 'a'));
  // 264 + 28 + 8 = 300 just fits; with 29 the sum is 301 and the entry is dropped whole, not
  // shortened. Parameter 1 is there only to fill the buffer.
  set_message_text(2, std::string(28, 'b'));
  EXPECT_EQ(immediate("%(L2)"), std::string(28, 'b'));
  set_message_text(1, std::string(255, 'a'));
  set_message_text(2, std::string(29, 'b'));
  EXPECT_EQ(immediate("%(L2)"), "%(L2)");
  // A key-like text inside a value is not a key.
  set_message_text(1, "*I1*1%9");
  EXPECT_EQ(immediate("%(I1)"), "%(I1)");
}

TEST_F(ErrorsTest, NumberParametersAreEditedInScientificForm) {
  struct row {
    double value;
    const char* as_double;
    const char* as_real;
  };
  // The finite values are exact in both precisions, so the expected digits do not depend on how
  // the narrowing to float rounds.
  const row rows[] = {
      {1234.5, "1.234500000000000D+03", "1.234500E+03"},
      {0.0, "0.000000000000000D+00", "0.000000E+00"},
      {-0.015625, "-1.562500000000000D-02", "-1.562500E-02"},
      {std::numeric_limits<double>::infinity(), "Infinity", "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity"},
      {std::nan(""), "NaN", "NaN"},
  };
  for (const row& r : rows) {
    set_message_double(1, r.value);
    set_message_real(2, static_cast<float>(r.value));
    EXPECT_EQ(immediate("%(D1) %(R2)"), std::string(r.as_double) + " " + r.as_real) << r.value;
  }
  // Exponents beyond 99 drop the letter and take three digits.
  set_message_double(1, -2.5e-100);
  // "D-02" and "-100" are both four characters, so the field keeps its width.
  EXPECT_EQ(immediate("%(D1)"), "-2.500000000000000-100");
}

TEST_F(ErrorsTest, MessageIsCutAtOneThousandTwentyFourCharacters) {
  set_message_text(1, std::string(255, 'x'));
  E1PSH("R");
  // Five copies make 1275 letters, well past the limit, so the cut falls inside the fourth or
  // fifth copy and the closing words are lost.
  E1MES(6, 1, "%(L1)%(L1)%(L1)%(L1)%(L1) never reached");
  E1POP("R");
  // The message is ".  " and 1021 letters; the first line holds ". " (the
  // last blank within its room is the third character), the letters follow
  // in lines of 64.
  std::string letters;
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = out_.find('\n', pos)) != std::string::npos; ++pos) ++lines;
  for (char c : out_)
    if (c == 'x') letters += c;
  EXPECT_EQ(letters.size(), 1021u);
  EXPECT_EQ(out_.find("never"), std::string::npos);
  EXPECT_EQ(lines, 2u + 16u);  // empty line, first line, 15 x 64 + 61
  const std::string first = "\n *** WARNING  ERROR 1 from R. \n";
  EXPECT_EQ(out_.substr(0, first.size()), first);
}

// ------------------------------------------------------------- layout

TEST_F(ErrorsTest, LongMessagesBreakAtBlanksAndCutWordsLongerThanALine) {
  // Room on the first line: 59 - len(" 1 from R") = 50 characters of the
  // message, which begins with ".  ".
  EXPECT_EQ(immediate("aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbb"),
            "aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbb");
  // The text before it, with its leading ".  ", fills the 50 characters exactly; one more letter
  // makes 51 and the whole last word moves down.
  EXPECT_EQ(immediate("aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbc"),
            "aaaaaaaaaaaaaaaaaaaa\n"
            " ***          bbbbbbbbbbbbbbbbbbbbbbbbbbc");
  // The break falls on the second of two blanks: the next line skips it.
  EXPECT_EQ(immediate("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx  yyyyyyyyyy"),
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
            " ***          yyyyyyyyyy");
  // The 70-letter word is cut after 64, leaving MNOPQR to begin the next line. On continuation
  // lines the blank at the break stays at the end, as after the z's; the first line drops it, as
  // after "word".
  EXPECT_EQ(
      immediate("The word ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR is cut, "
                "and then zzzzzzzzzz wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww end"),
      "The word\n"
      " ***          ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL\n"
      " ***          MNOPQR is cut, and then zzzzzzzzzz \n"
      " ***          wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww \n"
      " ***          end");
}

// ----------------------------------------------------- misuse of the stack

TEST_F(ErrorsTest, PopWithTheWrongNameStops) {
  E1PSH("DB2INT  ");
  E1POP("DB2INT");  // trailing blanks do not matter
  E1PSH("DB2INT");
  // The mismatch is reported under the name on the stack, DB2INT, while the name passed in appears
  // only in the text.
  EXPECT_THROW(E1POP("DB2NAK"), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 2 from DB2INT.  Error condition in E1POP.  DB2NAK does\n"
            " ***          not match the name DB2INT in the stack.\n");

  detail::reset_error_state();
  out_.clear();
  E1PSH("DB2INT");
  EXPECT_THROW(E1POP("db2int"), stopped);  // case matters
  EXPECT_NE(out_.find("db2int does"), std::string::npos);

  // Only 32 characters are stored: a longer name never matches itself.
  detail::reset_error_state();
  out_.clear();
  const std::string long_name = std::string(32, 'N') + "X";
  E1PSH(long_name);
  EXPECT_THROW(E1POP(long_name), stopped);
  EXPECT_NE(out_.find(long_name + " does not match"), std::string::npos);
}

TEST_F(ErrorsTest, PopWithAnEmptyStackStops) {
  // With no routine on the stack to name, the message is reported under E1POP itself.
  EXPECT_THROW(E1POP("DSPLEZ"), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 1 from E1POP.  Error condition in E1POP.  Cannot pop from\n"
            " ***          DSPLEZ because stack is empty.\n");
}

TEST_F(ErrorsTest, PushBeyondFiftyLevelsStops) {
  // Level 1 is the program, shown as USER, so 49 pushes from R2 to R50 fill the stack.
  for (int level = 2; level <= 50; ++level) {
    std::string name = std::to_string(level);
    name.insert(name.begin(), 'R');
    E1PSH(name);
  }
  EXPECT_EQ(N1RTY(1), -1);  // the level above the deepest is never used
  EXPECT_THROW(E1PSH("R51"), stopped);
  const std::string start =
      "\n"
      " *** TERMINAL ERROR 1 from R50.  Error condition in E1PSH.  Push would cause\n"
      " ***          stack level to exceed 50. \n"
      "     Here is a traceback of subprogram calls in reverse order:\n"
      "     Routine name                    Error type  Error code\n"
      "     ------------                    ----------  ----------\n"
      "     R50                                  5           1    (Called internally)\n"
      "     R49                                  0           0    (Called internally)\n";
  EXPECT_EQ(out_.substr(0, start.size()), start);
  const std::string end =
      "     R3                                   0           0    (Called internally)\n"
      "     R2                                   0           0\n"
      "     USER                                 0           0\n";
  // Without this check a shorter output would make the unsigned difference below wrap round.
  ASSERT_GE(out_.size(), end.size());
  EXPECT_EQ(out_.substr(out_.size() - end.size()), end);
}

TEST_F(ErrorsTest, QueryArgumentOtherThanZeroOrOneStops) {
  E1PSH("DSPLEZ");
  EXPECT_THROW(N1RTY(2), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 1 from DSPLEZ.  The argument passed to N1RTY must be 0 or\n"
            " ***          1.\n");
  // DSPLEZ is still pushed after the throw. From USER the header is two characters shorter,
  // leaving 47, and the message with its ".  " is exactly 47 long, so it stays on one line; above,
  // with 45, the "1." had to move.
  detail::reset_error_state();
  out_.clear();
  EXPECT_THROW(N1RCD(-1), stopped);
  EXPECT_EQ(out_, "\n *** TERMINAL ERROR 1 from USER.  The argument passed to N1RCD must be 0 or 1.\n");
}

TEST_F(ErrorsTest, IllegalErrorTypeStops) {
  E1PSH("DSPLEZ");
  // The stop comes from E1MES itself, not from a later pop. The caller's code 4 is kept, but its
  // text is replaced.
  EXPECT_THROW(E1MES(8, 4, "Anything."), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** UNKNOWN  ERROR 4 from DSPLEZ.  Error from E1MES.  Illegal error type\n"
            " ***          specified.\n");
}

// ------------------------------------------------------ units, constants

TEST_F(ErrorsTest, UnitsHaveDefaultsAndCanBeSet) {
  int unit = 0;
  const int defaults[] = {5, 6, 6};
  for (int n = 1; n <= 3; ++n) {
    UMACH(n, unit);
    EXPECT_EQ(unit, defaults[n - 1]);
  }
  unit = 9;
  // A negative index stores the unit, a positive one reads it into the argument. Unit 2 is read
  // last to show that setting unit 3 left it alone.
  UMACH(-3, unit);
  unit = 0;
  UMACH(3, unit);
  EXPECT_EQ(unit, 9);
  UMACH(2, unit);
  EXPECT_EQ(unit, 6);
}

TEST_F(ErrorsTest, UnitIndexOutOfRangeStopsWithAFixedMessage) {
  int unit = 0;
  // The range test is on the absolute value, so -7 is reported as 7. This text has its own line
  // breaks and a closing empty line, not the usual layout.
  EXPECT_THROW(UMACH(-7, unit), stopped);
  EXPECT_EQ(out_,
            "\n"
            " *** TERMINAL ERROR 5 from UMACH.  The absolute\n"
            " ***          value of the index variable must be\n"
            " ***          1, 2, or 3.  IABS(N) =      7.\n"
            "\n");
}

TEST_F(ErrorsTest, IntegerMachineConstants) {
  const int expected[] = {32, 4, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(IMACH(n), expected[n - 1]) << n;
  // The nearest values on either side of the valid range. The number is printed right-aligned in
  // six columns, so 0 has five blanks before it and 13 has four.
  for (const int n : {0, 13}) {
    out_.clear();
    EXPECT_THROW(IMACH(n), stopped);
    EXPECT_EQ(out_,
              "\n"
              " *** TERMINAL ERROR 5 from IMACH.  The argument\n"
              " ***          must be between 1 and 12 inclusive.\n"
              " ***          N = " +
                  std::string(n == 0 ? "     0" : "    13") +
                  ".\n"
                  "\n");
  }
}

// --------------------------------------------------------------- guard

TEST_F(ErrorsTest, GuardPopsOnEveryWayOut) {
  const auto routine = [](bool early) {
    error_context context("DB2NAK");
    if (early) return 1;
    E1MES(3, 9, "Late.");
    return 2;
  };
  // Keeps DB2NAK below the entry level, so the guard's pop hands the warning down without printing
  // it.
  E1PSH("DSPLEZ");
  EXPECT_EQ(routine(true), 1);
  EXPECT_EQ(N1RTY(1), 0);
  EXPECT_EQ(routine(false), 2);
  EXPECT_EQ(N1RCD(1), 9);
  // This also proves that both guards popped: with DB2NAK left on the stack, the name would not
  // match and the pop would stop.
  E1POP("DSPLEZ");
  EXPECT_NE(out_.find("ERROR 9 from DSPLEZ.  Late."), std::string::npos);
}

TEST_F(ErrorsTest, StopFromAGuardLeavesAsTheHandlersExceptionWithoutASecondPop) {
  // The inner guard's pop stops (throws); the outer guard, destroyed while
  // that exception is in flight, must neither pop nor terminate.
  const auto outer = [] {
    error_context a("DSPLEZ");
    {
      // The stop leaves through this guard's destructor, which must therefore be declared to allow
      // exceptions; destructors are noexcept by default, and a throw would end the program.
      error_context b("DMACH");
      E1MES(5, 5, "Stop here.");
    }
    ADD_FAILURE() << "the inner guard did not stop";
  };
  EXPECT_THROW(outer(), stopped);
  // A second pop that found the wrong name or an empty stack would have left a message containing
  // E1POP.
  EXPECT_EQ(out_.find("E1POP"), std::string::npos);
  EXPECT_NE(out_.find("ERROR 5 from DMACH.  Stop here."), std::string::npos);
}

// -------------------------------------------------- the real stop (child)

// The messages go to std::cout; the child points std::cout at standard
// error, which is what a death test can compare.
void fatal_at_entry_level() {
  detail::reset_error_state();
  // A null handler brings back the real stop, which ends the process, and a null sink sends
  // messages to std::cout. The redirection of std::cout is never undone, so this function belongs
  // only in a child process.
  set_stop_handler(nullptr);
  detail::set_error_output(nullptr);
  std::cout.rdbuf(std::cerr.rdbuf());
  std::cout << "before\n";
  E1PSH("DSPLEZ");
  E1PSH("DB2INT");
  E1MES(4, 3, "Fatal.");
  E1POP("DB2INT");
  E1POP("DSPLEZ");
  std::cout << "not reached\n";
}

TEST(ErrorsDeathTest, FatalErrorEndsTheProgramWithStatusOne) {
  // The matcher compares the whole of standard error, so "before" must survive the exit and come
  // first, and "not reached" must be absent.
  EXPECT_EXIT(fatal_at_entry_level(), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string("before\n\n *** FATAL    ERROR 3 from DSPLEZ.  Fatal.\n")));
}

// Each thread has a stack, units and output of its own: a thread whose
// program level has a routine open posts below it, while a new thread
// posts at its own entry level and prints to its own output.
TEST_F(ErrorsTest, EachThreadHasItsOwnStackUnitsAndOutput) {
  E1PSH("OUTER");
  int unit = 9;
  UMACH(-3, unit);
  std::string there;
  int unit_there = 0, type_there = 0;
  std::thread([&] {
    detail::set_error_output([&there](std::string_view text) { there += text; });
    UMACH(3, unit_there);
    E1PSH("R");
    E1MES(3, 1, "Posted on another thread.");
    E1POP("R");
    type_there = N1RTY(0);
    detail::set_error_output(nullptr);
  }).join();
  EXPECT_EQ(there, "\n *** WARNING  ERROR 1 from R.  Posted on another thread.\n");
  EXPECT_EQ(unit_there, 6);
  EXPECT_EQ(type_there, 3);
  // This thread's stack, units and output are as they were.
  EXPECT_EQ(N1RTY(0), 0);
  UMACH(3, unit);
  EXPECT_EQ(unit, 9);
  EXPECT_EQ(out_, "");
  E1PSH("R");
  E1MES(3, 1, "Posted here.");
  E1POP("R");
  EXPECT_EQ(out_, "");  // below OUTER: printed when OUTER returns
  E1POP("OUTER");
  EXPECT_EQ(out_, "\n *** WARNING  ERROR 1 from OUTER.  Posted here.\n");
}

}  // namespace
}  // namespace splinelib
