// The expression machines and the control conditions built on them.
#include "forms/upcalls.h"
#include "tests/forms/forms_fixture.h"

namespace forms_test {
namespace {

constexpr EFI_GUID FORM_SET = "8F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8"_guid;
constexpr EFI_GUID LIST = "9A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"_guid;
// Store and question ids are separate number spaces, so both can be 1.
constexpr UINT16 STORE = 1;
constexpr UINT16 QUESTION = 1;
constexpr UINT16 OPTIONS = 2;  // a one-of whose first option is suppressed while QUESTION is 3

// Strings of the package, by id.
enum : EFI_STRING_ID { S_TRUE = 2, S_TWELVE, S_HEX, S_SENTENCE, S_WORLD, S_MISSING, S_OPTION, S_OUT_OF_STEP };

// Each TEXT is named by its prompt, and sits in the conditionals the tests look at.
enum : EFI_STRING_ID {
  // The package's own strings end at id 9. Prompts from 100 up name no string there and serve only
  // to tell the statements apart in Text().
  PLAIN = 100,
  SUPPRESSED,
  GREYED_OUTSIDE_FALSE_SUPPRESS,  // SUPPRESS_IF (false) inside GRAY_OUT_IF (true)
  HIDDEN_OUTSIDE_GREY,            // GRAY_OUT_IF (true) inside SUPPRESS_IF (true)
  GREYED_INSIDE_FALSE_SUPPRESS,   // GRAY_OUT_IF (true) inside SUPPRESS_IF (false)
  MALFORMED,                      // a SUPPRESS_IF that leaves two values
  RULE_HOLDS,                     // SUPPRESS_IF (rule 1 == 40)
  RULE_OF_ITSELF,                 // SUPPRESS_IF (rule 2), which refers to itself
};

// SetUp stores 3 in QUESTION, so in this form a comparison with 3 is a condition that holds and
// one with 9 is a condition that fails.
constexpr auto Forms = BuildFormsPackage<1024>([](IfrBuilder& ifr) {
  ifr.FormSet(FORM_SET, 1, 1);
  ifr.VarStore(FORM_SET, STORE, 16, "Store");
  ifr.Form(1, 1);
  ifr.OneOf({1, 1, QUESTION, STORE, 0}, EFI_IFR_TYPE_NUM_SIZE_8);
  ifr.Option(1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
  ifr.End();
  // Rule 1 gives the constant 40. Rule 2 can never come to a value, as its only operand is rule 2
  // again.
  ifr.Rule(1).Uint8(40).End();
  ifr.Rule(2).RuleRef(2).End();
  ifr.Text(PLAIN);
  ifr.SuppressIf().EqIdVal(QUESTION, 3).Text(SUPPRESSED).End();
  ifr.GrayOutIf().EqIdVal(QUESTION, 3);
  ifr.SuppressIf().EqIdVal(QUESTION, 9).Text(GREYED_OUTSIDE_FALSE_SUPPRESS).End();
  ifr.End();
  ifr.SuppressIf().EqIdVal(QUESTION, 3);
  ifr.GrayOutIf().EqIdVal(QUESTION, 3).Text(HIDDEN_OUTSIDE_GREY).End();
  ifr.End();
  ifr.SuppressIf().EqIdVal(QUESTION, 9);
  ifr.GrayOutIf().EqIdVal(QUESTION, 3).Text(GREYED_INSIDE_FALSE_SUPPRESS).End();
  ifr.End();
  // Two pushes and no operator leave two values where a condition needs exactly one.
  ifr.SuppressIf().Op(EFI_IFR_TRUE_OP).Op(EFI_IFR_TRUE_OP).Text(MALFORMED).End();
  ifr.SuppressIf().RuleRef(1).Uint8(40).Op(EFI_IFR_EQUAL_OP).Text(RULE_HOLDS).End();
  ifr.SuppressIf().RuleRef(2).Text(RULE_OF_ITSELF).End();
  ifr.InconsistentIf(S_OUT_OF_STEP).EqIdVal(QUESTION, 3).End();
  ifr.OneOf({1, 1, OPTIONS, STORE, 4}, EFI_IFR_TYPE_NUM_SIZE_32);
  // The suppressed option carries a 16-bit type and the value 1, unlike the one-of and its other
  // option, so anything taken from it would show in the option tests.
  ifr.SuppressIf().EqIdVal(QUESTION, 3).Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_16, 1).End();
  ifr.Option(S_OPTION, 0, EFI_IFR_TYPE_NUM_SIZE_32, 2);
  ifr.End();
  ifr.End();
  ifr.End();
});
// Stops the build on an empty package, which would otherwise appear only at run time as missing
// controls.
static_assert(Forms.Size != 0);

class ExpressionTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // Strings get their ids from their place in this list, starting at 1: "True" is 2 and "Out of
    // step" is 9. The S_ names above must be kept in the same order. The forms have to be
    // published before the setup data is built from them.
    driver_ = PublishForms(PackageList(
        LIST, Forms.Span(),
        {u"English", u"True", u"12", u"0x1f", u"hello world", u"world", u"absent", u"Two", u"Out of step"}));
    ASSERT_EQ(BuildSetupDataAndCache(), EFI_SUCCESS);
    question_ = FindControl(QUESTION);
    ASSERT_NE(question_, nullptr);
    const UINT8 three = 3;
    // Comes after the cache is loaded, since loading would replace the value. Only the cache holds
    // this 3, and the conditions read it from there.
    WriteVariableCache(question_->VariableIndex, 0, 1, &three);
  }

  // Looks only at form 1 of the package that this test published, by passing its handle to
  // FindPage. Gives null when the page or the prompt is not found.
  const CONTROL_RECORD* Text(EFI_STRING_ID prompt) {
    PAGE_RECORD* page = FindPage(1, driver_.Hii);
    for (UINT32 i = 0; page && i < page->ControlCount; ++i) {
      if (PageControl(*page, i)->ControlType == CONTROL_TYPE_TEXT &&
          PageControl(*page, i)->PromptId == prompt) {
        return PageControl(*page, i);
      }
    }
    return nullptr;
  }

  // Evaluates opcodes on the question's page, in the package's strings.
  EFI_STATUS Evaluate(std::span<const UINT8> opcodes, EXPRESSION_VALUE& value, UINTN& end) {
    // The evaluator takes its opcodes from a control's Conditional. A copy of the question's
    // record keeps its page and variable as the context while pointing at the test's opcodes, and
    // the real record stays as it was. The opcodes must live until the call returns.
    CONTROL_RECORD probe = *question_;
    probe.Conditional = reinterpret_cast<const EFI_IFR_OP_HEADER*>(opcodes.data());
    return EvaluateExpression(probe, value, end);
  }

  FormsDriver driver_;
  const CONTROL_RECORD* question_ = nullptr;
};

// Runs the builder on a local buffer of 256 bytes, which the expression has to fit, and returns a
// copy without the 4 bytes of package header, so that the first opcode is at index 0.
template <class Describe>
std::vector<UINT8> Opcodes(Describe describe) {
  std::array<UINT8, 256> bytes{};
  IfrBuilder ifr(bytes);
  describe(ifr);
  const auto package = ifr.Package();
  return {package.begin() + 4, package.end()};
}

TEST_F(ExpressionTest, ConditionalEndsAtItsFirstStatement) {
  // This text sits in a SUPPRESS_IF comparing QUESTION with 3, which holds, so the expected value
  // is a boolean 1. The evaluation must stop before the TEXT, the first opcode that is not part of
  // the expression.
  const CONTROL_RECORD* text = Text(SUPPRESSED);
  ASSERT_NE(text, nullptr);
  EXPRESSION_VALUE value{};
  UINTN end = 0;
  ASSERT_EQ(EvaluateExpression(*text, value, end), EFI_SUCCESS);
  EXPECT_EQ(value.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(value.Value[0], 1);
  EXPECT_EQ(OpcodeAt(text->Conditional, end), text->Opcode) << "the offset points at the TEXT";
}

TEST_F(ExpressionTest, ValuesOperatorsAndStrings) {
  // Type and Number count only in rows whose Status is success; rows that expect an error fill
  // them with zeros.
  struct CASE {
    const char* Name;
    std::vector<UINT8> Opcodes;
    EFI_STATUS Status;
    UINT8 Type;
    UINT64 Number;
  };
  // Arithmetic widens its result: 5 + 7 on 8-bit operands comes back as a 64-bit 12, while a
  // constant that is merely passed on keeps its 8-bit type. The divisor 2^32 has only zeros in its
  // low 32 bits and is refused. As numbers, "0x1f" gives 16 + 15 = 31 and "12" gives 0.
  const CASE cases[] = {
      {"5 + 7", Opcodes([](IfrBuilder& i) { i.Value().Uint8(5).Uint8(7).Op(EFI_IFR_ADD_OP).End(); }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 12},
      {"two values left", Opcodes([](IfrBuilder& i) { i.Value().Uint8(1).Uint8(2).End(); }),
       EFI_INVALID_PARAMETER, 0, 0},
      {"divisor 2^32",
       Opcodes([](IfrBuilder& i) { i.Value().Uint8(9).Uint64(UINT64{1} << 32).Op(EFI_IFR_DIVIDE_OP).End(); }),
       EFI_INVALID_PARAMETER, 0, 0},
      {"\"True\" is no boolean",
       Opcodes([](IfrBuilder& i) { i.Value().StringRef(S_TRUE).Op(EFI_IFR_TO_BOOLEAN_OP).End(); }),
       EFI_SUCCESS, EFI_IFR_TYPE_OTHER, 0},
      {"find nothing", Opcodes([](IfrBuilder& i) {
         // The operands are pushed as the text to search, the text to look for and the start
         // index. A search without a match gives all ones, which cannot be mistaken for a match at
         // index 0.
         i.Value().StringRef(S_SENTENCE).StringRef(S_MISSING).Uint8(0).Find(EFI_IFR_FF_CASE_SENSITIVE).End();
       }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, ~UINT64{0}},
      {"find a word", Opcodes([](IfrBuilder& i) {
         // "world" begins at index 6 of "hello world", counted from 0.
         i.Value().StringRef(S_SENTENCE).StringRef(S_WORLD).Uint8(0).Find(EFI_IFR_FF_CASE_SENSITIVE).End();
       }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 6},
      {"\"12\" as a number",
       Opcodes([](IfrBuilder& i) { i.Value().StringRef(S_TWELVE).Op(EFI_IFR_TO_UINT_OP).End(); }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 0},
      {"\"0x1f\" as a number",
       Opcodes([](IfrBuilder& i) { i.Value().StringRef(S_HEX).Op(EFI_IFR_TO_UINT_OP).End(); }), EFI_SUCCESS,
       EFI_IFR_TYPE_NUM_SIZE_64, 31},
      {"the question", Opcodes([](IfrBuilder& i) { i.Value().QuestionRef(QUESTION).End(); }), EFI_SUCCESS,
       EFI_IFR_TYPE_NUM_SIZE_64, 3},
      {"a rule's value", Opcodes([](IfrBuilder& i) { i.Value().RuleRef(1).End(); }), EFI_SUCCESS,
       EFI_IFR_TYPE_NUM_SIZE_8, 40},
      {"a rule of itself", Opcodes([](IfrBuilder& i) { i.Value().RuleRef(2).End(); }), EFI_INVALID_PARAMETER,
       0, 0},
      {"true ? 1 : 2", Opcodes([](IfrBuilder& i) {
         // The condition is pushed first, then the value for true and the value for false.
         i.Value().Op(EFI_IFR_TRUE_OP).Uint8(1).Uint8(2).Op(EFI_IFR_CONDITIONAL_OP).End();
       }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {"false ? 1 : 2", Opcodes([](IfrBuilder& i) {
         i.Value().Op(EFI_IFR_FALSE_OP).Uint8(1).Uint8(2).Op(EFI_IFR_CONDITIONAL_OP).End();
       }),
       EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_8, 2},
      {"3 < 4 and true", Opcodes([](IfrBuilder& i) {
         // LESS_THAN takes 3 and 4 off the stack and leaves a boolean, which AND accepts together
         // with TRUE. The last row gives AND a number instead, and that is an error.
         i.Value().Uint8(3).Uint8(4).Op(EFI_IFR_LESS_THAN_OP).Op(EFI_IFR_TRUE_OP).Op(EFI_IFR_AND_OP).End();
       }),
       EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
      {"and of a number",
       Opcodes([](IfrBuilder& i) { i.Value().Op(EFI_IFR_TRUE_OP).Uint8(1).Op(EFI_IFR_AND_OP).End(); }),
       EFI_INVALID_PARAMETER, 0, 0},
  };
  for (const CASE& test : cases) {
    EXPRESSION_VALUE value{};
    UINTN end = 0;
    EXPECT_EQ(Evaluate(test.Opcodes, value, end), test.Status) << test.Name;
    // After an expected error, neither the value nor the end offset is checked.
    if (EFI_ERROR(test.Status)) continue;
    EXPECT_EQ(value.Type, test.Type) << test.Name;
    EXPECT_EQ(value.Number(), test.Number) << test.Name;
    EXPECT_EQ(end, test.Opcodes.size()) << test.Name << ": the END is part of the evaluation";
  }
}

// The question's byte (3) and the next (0) read as truths: this machine has no TRUE or FALSE.
IfrBuilder& StoredTruths(IfrBuilder& ifr) {
  // Leaves true below false on the stack, so an OR of the pair gives 1 and an AND gives 0.
  return ifr.Get(STORE, 0, EFI_IFR_TYPE_BOOLEAN).Get(STORE, 1, EFI_IFR_TYPE_BOOLEAN);
}

// The form maps' machine knows fewer opcodes, and answers a wrong operand with a value instead of an error.
TEST_F(ExpressionTest, SimpleExpressionsOfFormMaps) {
  // There is no status column, because here a failure shows only in the resulting type or value.
  struct CASE {
    const char* Name;
    std::vector<UINT8> Opcodes;
    UINT8 Type;
    UINT64 Number;
  };
  const auto read = [](auto body) {
    return Opcodes([&](IfrBuilder& i) {
      // Opens the READ scope around the body; the End after the body closes it.
      i.Op(EFI_IFR_READ_OP, true);
      body(i);
      i.End();
    });
  };
  // Results differ from the other machine: a comparison gives an 8-bit 1 or 0 instead of a
  // boolean, and 9 modulo 4 is undefined rather than 1. AND with a number among its operands gives
  // 0 where the other machine reports an error.
  const CASE cases[] = {
      {"5 + 7", read([](IfrBuilder& i) { i.Uint8(5).Uint8(7).Op(EFI_IFR_ADD_OP); }), EFI_IFR_TYPE_NUM_SIZE_64,
       12},
      {"divisor 2^32", read([](IfrBuilder& i) { i.Uint8(9).Uint64(UINT64{1} << 32).Op(EFI_IFR_DIVIDE_OP); }),
       EFI_IFR_TYPE_UNDEFINED, 0},
      {"modulo", read([](IfrBuilder& i) { i.Uint8(9).Uint8(4).Op(EFI_IFR_MODULO_OP); }),
       EFI_IFR_TYPE_UNDEFINED, 0},
      {"add of a truth", read([](IfrBuilder& i) { i.Op(EFI_IFR_TRUE_OP).Uint8(4).Op(EFI_IFR_ADD_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 0},
      {"3 < 4", read([](IfrBuilder& i) { i.Uint8(3).Uint8(4).Op(EFI_IFR_LESS_THAN_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {"3 >= 4", read([](IfrBuilder& i) { i.Uint8(3).Uint8(4).Op(EFI_IFR_GREATER_EQUAL_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 0},
      {"or of two truths", read([](IfrBuilder& i) { StoredTruths(i).Op(EFI_IFR_OR_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {"and of two truths", read([](IfrBuilder& i) { StoredTruths(i).Op(EFI_IFR_AND_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 0},
      {"and of a number", read([](IfrBuilder& i) { StoredTruths(i).Uint8(1).Op(EFI_IFR_AND_OP); }),
       EFI_IFR_TYPE_NUM_SIZE_8, 0},
      {"true ? 1 : 2", read([](IfrBuilder& i) {
         // The condition is read from the question's byte, 3, which counts as true.
         i.Get(STORE, 0, EFI_IFR_TYPE_BOOLEAN).Uint8(1).Uint8(2).Op(EFI_IFR_CONDITIONAL_OP);
       }),
       EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {"2 mapped", read([](IfrBuilder& i) {
         // MAP compares the 2 pushed before it with the pairs 1 to 10 and 2 to 20, and gives the
         // second value of the pair that matches.
         i.Uint8(2).Op(EFI_IFR_MAP_OP, true).Uint8(1).Uint8(10).Uint8(2).Uint8(20).End();
       }),
       EFI_IFR_TYPE_NUM_SIZE_8, 20},
      {"the question itself", read([](IfrBuilder& i) { i.Op(EFI_IFR_THIS_OP); }), EFI_IFR_TYPE_NUM_SIZE_64,
       3},
      {"undefined", read([](IfrBuilder& i) { i.Uint8(1).Op(EFI_IFR_UNDEFINED_OP); }), EFI_IFR_TYPE_UNDEFINED,
       0},
  };
  for (const CASE& test : cases) {
    EXPRESSION_VALUE value{};
    // The opcodes are passed on their own here, so the question's record needs no changed copy. It
    // is what THIS refers to.
    EvaluateSimpleExpression(reinterpret_cast<const EFI_IFR_OP_HEADER*>(test.Opcodes.data()), *question_,
                             value);
    EXPECT_EQ(value.Type, test.Type) << test.Name;
    // An undefined result has no meaningful number, so only its type is compared.
    if (value.Type != EFI_IFR_TYPE_UNDEFINED) {
      EXPECT_EQ(value.Number(), test.Number) << test.Name;
    }
  }
}

TEST_F(ExpressionTest, ConditionsOfNestedConditionals) {
  // Hidden wins over greyed whichever conditional is the outer one, and a condition that is false
  // leaves the other in force. An expression that cannot be evaluated, such as the malformed one
  // or the rule of itself, leaves its control normal instead of hiding it.
  const struct {
    EFI_STRING_ID Prompt;
    UINT8 Condition;
  } cases[] = {
      {PLAIN, COND_NORMAL},
      {SUPPRESSED, COND_HIDDEN},
      {GREYED_OUTSIDE_FALSE_SUPPRESS, COND_GRAYED},
      {HIDDEN_OUTSIDE_GREY, COND_HIDDEN},
      {GREYED_INSIDE_FALSE_SUPPRESS, COND_GRAYED},
      {MALFORMED, COND_NORMAL},
      {RULE_HOLDS, COND_HIDDEN},
      {RULE_OF_ITSELF, COND_NORMAL},
  };
  for (const auto& test : cases) {
    const CONTROL_RECORD* text = Text(test.Prompt);
    ASSERT_NE(text, nullptr) << test.Prompt;
    EXPECT_EQ(GetControlCondition(*text), test.Condition) << "text " << test.Prompt;
  }
}

TEST_F(ExpressionTest, InconsistentPageShowsItsMessage) {
  PAGE_RECORD* page = FindPage(1, driver_.Hii);
  ASSERT_NE(page, nullptr);
  // Before the screen exists no box can be shown, and the page is inconsistent all the same.
  EXPECT_TRUE(CheckPageInconsistency(*page));

  // Must follow the check above, which depends on there being no screen buffers yet.
  ShowScreen();
  // The box reads the keys typed after it is drawn, so Enter comes at the second look.
  host::WhenIdleUntil([looks = 0]() mutable {
    if (looks++ == 0) return false;
    host::TypeKey(0, CHAR_CARRIAGE_RETURN);
    return true;
  });
  // Dismissing the box with Enter does not change the answer; the page stays inconsistent until
  // the value changes.
  EXPECT_TRUE(CheckPageInconsistency(*page));
  EXPECT_NE(host::ConsoleTranscript().find(u"Out of step"), std::u16string::npos);

  const UINT8 four = 4;
  // The INCONSISTENT_IF compares QUESTION with 3, so a 4 in the cache is enough to clear it,
  // without a save or a rebuild of the setup data.
  WriteVariableCache(question_->VariableIndex, 0, 1, &four);
  EXPECT_FALSE(CheckPageInconsistency(*page));
}

TEST_F(ExpressionTest, SuppressedOptionsAreNotListed) {
  const CONTROL_RECORD* oneOf = FindControl(OPTIONS);
  ASSERT_NE(oneOf, nullptr);
  OPTION_LIST list;
  ASSERT_EQ(GetOptionList(*oneOf, list), EFI_SUCCESS);
  // With QUESTION at 3 the first option is suppressed, so the form's second option moves up to
  // index 0 of the list.
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.StringIds[0], S_OPTION);
  EXPECT_EQ(list.Values[0], 2u);
  // Both start at values other than the expected ones, so an output left unwritten fails the test.
  UINT8 type = 0xFF, size = 0;
  GetOptionValueType(*oneOf, type, size);
  EXPECT_EQ(type, EFI_IFR_TYPE_NUM_SIZE_32);
  EXPECT_EQ(size, 4);
}

TEST_F(ExpressionTest, AccessLevelReplacesTheConditionals) {
  // Works on copies, so the records of the setup data keep their flags. The OR puts level 2 into
  // the access-level bits and relies on their being zero before.
  CONTROL_RECORD greyedForUsers = *Text(PLAIN);
  greyedForUsers.Flags |= 2 << CONTROL_ACCESS_LEVEL_SHIFT;
  CONTROL_RECORD suppressedButOpen = *Text(SUPPRESSED);
  suppressedButOpen.Flags |= 2 << CONTROL_ACCESS_LEVEL_SHIFT;

  // Level 1 is below the 2 that the control asks for, which greys it; level 2 meets it.
  PasswordLevel = 1;  // a user
  EXPECT_EQ(GetControlCondition(greyedForUsers), COND_GRAYED);
  PasswordLevel = 2;  // the administrator
  EXPECT_EQ(GetControlCondition(greyedForUsers), COND_NORMAL);
  // Its SUPPRESS_IF still holds, yet the control is normal: with an access level set, the
  // conditional no longer decides.
  EXPECT_EQ(GetControlCondition(suppressedButOpen), COND_NORMAL);
}

}  // namespace
}  // namespace forms_test
