// Building the setup data: from the compiled blob, from the parser, and from forms that cannot be trusted.
#include <cstring>

#include "support/hii_string.h"
#include "support/nvar_store.h"
#include "support/stored_setup.h"

#include "board/forms/setup_forms.h"
#include "browser/exit_actions.h"
#include "tests/forms/forms_fixture.h"
#include "tools/setup_data/compile.h"
#include "uefi/oem/setup_variable.h"

namespace forms_test {
namespace {

// Builds setup data along two paths, from a compiled blob and by parsing the live forms packages,
// and checks that both give the same pages. Most tests compile the board's forms, publish them
// again, adopt the blob and call BuildSetupData, which uses the blob when it matches the published
// package and parses otherwise. Others damage the blob or a package and expect it to be refused
// without harm to the rest. The tables are globals, so what a test wants to compare across
// FreeSetupData it first copies into values.
constexpr EFI_GUID OTHER_FORM_SET = "0D2E6A44-9F31-4C5B-8E7A-3B1C5D9E2F60"_guid;
constexpr EFI_GUID OTHER_LIST = "5E8B1D27-3C46-4A9F-B1E2-7D0C4A6B8E31"_guid;

std::vector<UINT8> BoardList(std::span<const UINT8> forms = SetupFormsPackage()) {
  // The first call has no room to write and returns the size needed; the second fills a list of
  // exactly that size.
  std::vector<UINT8> list(WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {forms, SetupFormsStrings()}, {}));
  WritePackageList(SETUP_FORMS_PACKAGE_LIST_GUID, {forms, SetupFormsStrings()}, list);
  return list;
}

// A small form set of another driver, without a varstore of its own.
constexpr auto OtherForms = BuildFormsPackage<512>([](IfrBuilder& ifr) {
  ifr.FormSet(OTHER_FORM_SET, 1, 1);
  ifr.Form(1, 1);
  // Store id 0 names no declared varstore, which makes the parser supply a variable for this
  // question. The single option carries no default flag, so the control record ends up without
  // default bytes.
  ifr.OneOf({1, 1, 0x20, 0, 4}, EFI_IFR_TYPE_NUM_SIZE_16);
  ifr.Option(1, 0, EFI_IFR_TYPE_NUM_SIZE_16, 0);
  ifr.End();
  ifr.Ref({1, 1, 0x21}, 2);
  ifr.End();
  ifr.Form(2, 1);
  ifr.Text(1);
  ifr.End();
  ifr.End();
});

// What a page shows, in a form that does not depend on where the records lie.
struct SHOWN_CONTROL {
  UINT16 Type, QuestionId, Prompt;
  UINT32 Flags;
  std::vector<UINT8> Defaults;
  // Distances from the start of the forms package stand in for pointers, because two builds keep
  // the package at different addresses. A null pointer becomes 0, which no opcode can have, since
  // the package header lies there.
  UINTN OpcodeOffset, ConditionalOffset;
  std::u16string Variable;
  bool operator==(const SHOWN_CONTROL&) const = default;
  friend void PrintTo(const SHOWN_CONTROL& c, std::ostream* out) {
    *out << "{type " << c.Type << ", question " << c.QuestionId << ", prompt " << c.Prompt << ", flags "
         << c.Flags << ", " << c.Defaults.size() << " default bytes, opcode +" << c.OpcodeOffset
         << ", conditional +" << c.ConditionalOffset << ", variable " << c.Variable.size() << " characters}";
  }
};

// The package must be the one that the page's opcodes point into, or the offsets mean nothing.
std::vector<SHOWN_CONTROL> ShownControls(const PAGE_RECORD& page, const UINT8* package) {
  std::vector<SHOWN_CONTROL> shown;
  for (UINT32 i = 0; i < page.ControlCount; ++i) {
    const CONTROL_RECORD& c = *PageControl(page, i);
    // The default bytes follow the fixed part of the record, so their number is the record size
    // less sizeof(CONTROL_RECORD); a control without defaults gives an empty vector.
    const auto* bytes = c.Defaults();
    const auto offset = [package](const void* p) {
      return p ? static_cast<UINTN>(static_cast<const UINT8*>(p) - package) : 0;
    };
    // A control without a variable has no record here and is shown with an empty name.
    const VARIABLE_RECORD* variable = GetVariableRecord(c.VariableIndex);
    // A CHECKBOX from the blob has the type of its own that the blob's check boxes get.
    const UINT16 type =
        c.ControlType == CONTROL_TYPE_ONE_OF_ALT ? UINT16{CONTROL_TYPE_ONE_OF} : c.ControlType;
    shown.push_back({type, c.QuestionId, c.PromptId, c.Flags,
                     std::vector<UINT8>(bytes, bytes + ControlRecordSize(c) - sizeof(CONTROL_RECORD)),
                     offset(c.Opcode), offset(c.Conditional),
                     variable ? std::u16string(TerminatedView(variable->Name)) : u""});
  }
  return shown;
}

const UINT8* PackageOf(EFI_HII_HANDLE handle) {
  // The last record is the root, not a driver's form set, and is left out. Adding 1 to i instead
  // of subtracting from the unsigned count keeps the loop from running when the count is 0.
  for (UINT32 i = 0; i + 1 < FormSetCount; ++i) {
    if (GetFormSetRecord(i)->HiiHandle == handle) return GetFormSetRecord(i)->FormsPackage.data();
  }
  return nullptr;
}

class SetupDataTest : public FormsTest {
 protected:
  // Compiles the board's forms as the build does, on a machine of their own, and adopts the blob.
  static COMPILED_SETUP CompileBoard() {
    const FormsDriver board = PublishForms(BoardList());
    COMPILED_SETUP compiled;
    EXPECT_EQ(CompileSetupData(compiled), EFI_SUCCESS);
    // The board's list is withdrawn so that the caller can publish it afresh and find one board
    // form set, under its own handle.
    HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, board.Hii);
    return compiled;
  }

  static void Adopt(const std::vector<UINT8>& blob) {
    // The blob is laid out as in a firmware section, with the section GUID in the first 16 bytes
    // and the blob after it; AdoptSetupData is told where the blob starts. The table pointers are
    // set up only after the adoption succeeded.
    PoolBuffer section = PoolBuffer::Zeroed(sizeof(EFI_GUID) + blob.size());
    BytesOf(SETUP_DATA_SECTION_GUID).CopyTo(section);
    ByteView(blob.data(), blob.size()).CopyTo(MutableBytes(section).subspan(sizeof(EFI_GUID)));
    ASSERT_EQ(AdoptSetupData(std::move(section), sizeof(EFI_GUID)), EFI_SUCCESS);
    InitializeSetupDataTables();
  }
};

TEST_F(SetupDataTest, BoardPagesAreTheSameFromTheBlobAsFromTheParser) {
  const COMPILED_SETUP compiled = CompileBoard();
  const FormsDriver board = PublishForms(BoardList());

  // No blob has been adopted yet, so this build has to go through the parser.
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  const PAGE_RECORD* parsedPage = FindPage(0x401, board.Hii);
  ASSERT_NE(parsedPage, nullptr);
  // The controls are copied out now because FreeSetupData releases the parsed records.
  const auto parsed = ShownControls(*parsedPage, PackageOf(board.Hii));
  FreeSetupData();

  Adopt(compiled.Blob);
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  const PAGE_RECORD* compiledPage = FindPage(0x401, board.Hii);
  ASSERT_NE(compiledPage, nullptr);
  // Without this check a silent fall back to the parser would compare the parser with itself and
  // pass.
  EXPECT_EQ(DynamicPageCount, 0u) << "the board's form set came from the blob";
  EXPECT_EQ(ShownControls(*compiledPage, PackageOf(board.Hii)), parsed);

  // The post delay defaults to 5 seconds in both sets, at its place in "Setup".
  const CONTROL_RECORD* delay = FindControl(QUESTION_POST_DELAY);
  ASSERT_NE(delay, nullptr);
  EXPECT_EQ(delay->DefaultWidth, 1);
  EXPECT_EQ(*delay->StandardDefault(), 5);
  EXPECT_EQ(*delay->ManufacturingDefault(), 5);
  // The offset is read from the live opcode, which shows that the compiled record was joined to
  // the right place in the package.
  EXPECT_EQ(GetIfrVarOffset(delay->Opcode), offsetof(SETUP_VARIABLE, PostDelaySeconds));
  EXPECT_EQ(delay->VariableIndex, 0u) << "the board's \"Setup\" is the fixed variable 0";
}

TEST_F(SetupDataTest, DefaultStoresHoldTheBoardsDefaults) {
  const COMPILED_SETUP compiled = CompileBoard();
  const auto setupIn = [](const std::vector<UINT8>& image) {
    const auto value =
        ReadStoreVariable(OpenNvarStore(ByteView(image.data(), image.size())), SETUP_VARIABLE_ID);
    // An absent variable gives an empty vector, so the size checks below stop the test before it
    // indexes into nothing.
    return value ? std::vector<UINT8>(value->begin(), value->end()) : std::vector<UINT8>{};
  };
  const std::vector<UINT8> standard = setupIn(compiled.StandardStore);
  const std::vector<UINT8> manufacturing = setupIn(compiled.ManufacturingStore);
  ASSERT_EQ(standard.size(), sizeof(SETUP_VARIABLE));
  ASSERT_EQ(manufacturing.size(), sizeof(SETUP_VARIABLE));
  EXPECT_EQ(standard[offsetof(SETUP_VARIABLE, PostDelaySeconds)], 5);
  // The two wake settings differ in opposite directions, 0 and 1 for the LAN, 1 and 0 for USB.
  // Swapped stores, or one set of defaults written to both, would therefore fail.
  EXPECT_EQ(standard[offsetof(SETUP_VARIABLE, WakeOnLan)], 0);
  EXPECT_EQ(manufacturing[offsetof(SETUP_VARIABLE, WakeOnLan)], 1);
  EXPECT_EQ(standard[offsetof(SETUP_VARIABLE, WakeOnUsb)], 1);
  EXPECT_EQ(manufacturing[offsetof(SETUP_VARIABLE, WakeOnUsb)], 0);
}

TEST_F(SetupDataTest, ChangedPackageFallsBackToTheParser) {
  const COMPILED_SETUP compiled = CompileBoard();
  // The form set GUID and form id match the compiled board but the contents do not. The two
  // subtitles give a control count of 2, which tells the live page from the compiled one.
  constexpr auto Grown = BuildFormsPackage<2048>([](IfrBuilder& ifr) {
    ifr.FormSet(SETUP_FORM_SET_GUID, 2, 3);
    ifr.VarStore(SETUP_GUID, 1, sizeof(SETUP_VARIABLE), "Setup");
    ifr.Form(0x401, 4);
    ifr.Subtitle(5);
    ifr.Subtitle(5);
    ifr.End();
    ifr.End();
  });
  const FormsDriver board = PublishForms(BoardList(Grown.Span()));
  Adopt(compiled.Blob);
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  const PAGE_RECORD* page = FindPage(0x401, board.Hii);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ControlCount, 2u) << "the live forms, not the compiled ones";
}

// What marks each control of a page as a special item: its compared value and its entry's kind.
std::vector<std::pair<UINT16, UINT32>> SpecialMarks(const PAGE_RECORD& page) {
  std::vector<std::pair<UINT16, UINT32>> marks;
  for (UINT32 i = 0; i < page.ControlCount; ++i) {
    // The entry is reset for each control, so one control's entry cannot be counted for the next.
    SPECIAL_GUID_ENTRY* entry = nullptr;
    const UINT16 value = GetConditionCompareValue(*PageControl(page, i), &entry);
    if (value != NOT_SPECIAL_CONTROL && entry) marks.emplace_back(value, entry->Kind);
  }
  return marks;
}

TEST_F(SetupDataTest, TheCompiledBoardMarksItsSpecialItems) {
  const COMPILED_SETUP compiled = CompileBoard();
  const FormsDriver board = PublishForms(BoardList());
  Adopt(compiled.Blob);
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  using Marks = std::vector<std::pair<UINT16, UINT32>>;
  // This is the compared value of a template, as opposed to an exit entry, whose value is its
  // action. It has to differ from NOT_SPECIAL_CONTROL, or SpecialMarks would skip the templates.
  constexpr UINT16 TEMPLATE = 0xFFFF;

  // Main holds the exit entries, by their actions; Esc and F10 find it as the page of class 1.
  const PAGE_RECORD* main = FindPage(0x401, board.Hii);
  ASSERT_NE(main, nullptr);
  // The vectors compare in page order and in full, so a moved, extra or unmarked exit entry fails
  // the test.
  EXPECT_EQ(SpecialMarks(*main), (Marks{{EXIT_ACTION_SAVE_AND_RESET, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_DISCARD_AND_RESET, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_SAVE_VALUES, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_LOAD_PREVIOUS_VALUES, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_LOAD_DEFAULTS, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_SAVE_USER_DEFAULTS, SPECIAL_KIND_EXIT_ACTION},
                                        {EXIT_ACTION_RESTORE_USER_DEFAULTS, SPECIAL_KIND_EXIT_ACTION}}));
  const PAGE_ID_RECORD* id = GetPageIdRecord(main->PageIdIndex);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->Class, 1);
  EXPECT_EQ(id->Subclass, 0);

  // The lists that setup repeats: one template each, on the page that shows the list.
  const struct {
    UINT16 FormId;
    Marks Expected;
  } lists[] = {
      {1029, {{TEMPLATE, SPECIAL_KIND_PAGE_LINK}}},                 // other drivers' forms, on Advanced
      {1031, {{TEMPLATE, SPECIAL_KIND_LANGUAGE}}},                  // the language, on Start-up
      {1035, {{TEMPLATE, SPECIAL_KIND_BOOT_OPTION}}},               // boot now
      {1036, {{TEMPLATE, SPECIAL_KIND_DRIVER_OPTION}}},             // driver order
      {1037, {{TEMPLATE, SPECIAL_KIND_BBS_GROUP}}},                 // legacy classes
      {1038, {{TEMPLATE, SPECIAL_KIND_BBS_GROUP}}},                 // and their devices
      {1039, {{TEMPLATE, SPECIAL_KIND_DRIVE_SECURITY}}},            // drives
      {1041, {{TEMPLATE, SPECIAL_KIND_DRIVER_HEALTH}}},             // Driver Health drivers
      {1042, {{TEMPLATE, SPECIAL_KIND_DRIVER_HEALTH_CONTROLLER}}},  // and their controllers
  };
  for (const auto& list : lists) {
    const PAGE_RECORD* page = FindPage(list.FormId, board.Hii);
    ASSERT_NE(page, nullptr) << list.FormId;
    EXPECT_EQ(SpecialMarks(*page), list.Expected) << list.FormId;
  }
  // The language list edits the fixed language variable, which setup turns into a tag.
  const CONTROL_RECORD* language = FindControl(0x1020);
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->VariableIndex, 1u) << "the language question edits the fixed language variable";
}

TEST_F(SetupDataTest, ASpecialItemOfAVariableThatNoFormDeclaresIsRefused) {
  const FormsDriver board = PublishForms(BoardList());
  // The board is published and compiles by itself, so the failure comes from this entry, whose
  // GUID belongs to no declared variable.
  const SPECIAL_GUID_ENTRY stray[] = {
      {"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"_guid, {}, SPECIAL_FLAG_KIND, SPECIAL_KIND_EXIT_ACTION}};
  COMPILED_SETUP compiled;
  EXPECT_EQ(CompileSetupData(compiled, stray), EFI_NOT_FOUND);
  HiiDatabaseProtocol->RemovePackageList(HiiDatabaseProtocol, board.Hii);
}

TEST_F(SetupDataTest, BuildingAgainAndAgainKeepsTheCompiledTables) {
  const COMPILED_SETUP compiled = CompileBoard();
  const FormsDriver board = PublishForms(BoardList());
  Adopt(compiled.Blob);
  // The blob's records are used where they lie in the section. A build or a free that left a
  // change in them would spoil the next round, and comparing the bytes with this copy reveals it.
  const std::vector<UINT8> before(Compiled.Section.begin(), Compiled.Section.end());
  std::vector<SHOWN_CONTROL> first;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
    const PAGE_RECORD* page = FindPage(0x401, board.Hii);
    ASSERT_NE(page, nullptr);
    const auto shown = ShownControls(*page, PackageOf(board.Hii));
    // Round 0 only sets the reference; rounds 1 and 2 do the real comparison.
    if (round == 0) first = shown;
    EXPECT_EQ(shown, first);
    FreeSetupData();
    EXPECT_EQ(std::vector<UINT8>(Compiled.Section.begin(), Compiled.Section.end()), before);
    // Freeing has to point the page table back at the compiled one, where the next build starts.
    EXPECT_EQ(PageTable, Compiled.Pages);
  }
}

TEST_F(SetupDataTest, BlobThatPassesItsSectionIsMissing) {
  const COMPILED_SETUP compiled = CompileBoard();
  // Each value puts a table out of bounds in its own way. 0xFFFFFF00 is so high that adding 0x100
  // in 32 bits wraps to 0, the blob's size starts a table exactly at the end, and size minus 2
  // leaves just two bytes for it.
  struct CASE {
    const char* Name;
    UINTN Field;  // offset of a u32 in the header
    UINT32 Value;
  } cases[] = {
      {"page table", offsetof(SETUP_DATA_HEADER, PageTableOffset), 0xFFFFFF00},
      {"variable table", offsetof(SETUP_DATA_HEADER, VariableTableOffset),
       static_cast<UINT32>(compiled.Blob.size())},
      {"page ids", offsetof(SETUP_DATA_HEADER, PageIdTableOffset),
       static_cast<UINT32>(compiled.Blob.size() - 2)},
      {"guid list", offsetof(SETUP_DATA_HEADER, GuidListOffset), 0x7FFFFFFF},
  };
  for (const CASE& test : cases) {
    // Each case damages a fresh copy, so a refusal can be put down to the one field.
    std::vector<UINT8> blob = compiled.Blob;
    std::memcpy(blob.data() + test.Field, &test.Value, sizeof(test.Value));
    PoolBuffer section = PoolBuffer::CopyOf(ByteView(blob.data(), blob.size()));
    EXPECT_EQ(AdoptSetupData(std::move(section), 0), EFI_NOT_FOUND) << test.Name;
  }
  // A page whose control count runs past the end.
  std::vector<UINT8> blob = compiled.Blob;
  const auto& header = *reinterpret_cast<const SETUP_DATA_HEADER*>(blob.data());
  UINT32 firstPage = 0;
  // The first u32 of the page table is skipped; the second is the first page's offset, counted
  // from the start of the blob.
  std::memcpy(&firstPage, blob.data() + header.PageTableOffset + 4, 4);
  const UINT32 huge = 0x10000000;
  std::memcpy(blob.data() + firstPage + offsetof(PAGE_RECORD, ControlCount), &huge, 4);
  EXPECT_EQ(AdoptSetupData(PoolBuffer::CopyOf(ByteView(blob.data(), blob.size())), 0), EFI_NOT_FOUND);

  // The refusals above must not keep an intact blob from being adopted. Page numbers start at 0,
  // so PageCount() is the first number out of range.
  Adopt(compiled.Blob);
  PAGE_RECORD* page = nullptr;
  EXPECT_EQ(GetPageInfo(PageCount(), &page), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetPageInfo(0, &page), EFI_SUCCESS);
}

TEST_F(SetupDataTest, ParsedFormSetGetsItsPagesAndImplicitSetup) {
  const FormsDriver other = PublishForms(PackageList(OTHER_LIST, OtherForms.Span()));
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  // The form set has two forms and yet the count is 1, so do not read it as one for each form.
  EXPECT_EQ(DynamicPageCount, 1u);

  PAGE_RECORD* first = FindPage(1, other.Hii);
  PAGE_RECORD* second = FindPage(2, other.Hii);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->ParentPageNumber, 0);
  EXPECT_EQ(first->Flags, PAGE_FLAG_NO_TAB | PAGE_FLAG_LINK);
  EXPECT_EQ(second->ParentPageNumber, first->PageNumber) << "the REF's page is the parent";

  const CONTROL_RECORD* oneOf = FindControl(0x20);
  ASSERT_NE(oneOf, nullptr);
  EXPECT_EQ(ControlRecordSize(*oneOf), 64u) << "no default";
  const VARIABLE_RECORD* setup = GetVariableRecord(oneOf->VariableIndex);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(TerminatedView(setup->Name), u"Setup");
  EXPECT_EQ(setup->Guid, OTHER_FORM_SET);
  // 7 is non-volatile (1), boot service access (2) and runtime access (4) together.
  EXPECT_EQ(setup->Attributes, 7u);
  EXPECT_EQ(FindControl(0x21)->DestinationPage, second->PageNumber);
}

TEST_F(SetupDataTest, MalformedFormSetsFailAloneAndNothingHangs) {
  // Each breaks one rule of the walk; the package is otherwise the small form set above.
  const auto broken = [](UINTN at, std::initializer_list<UINT8> bytes, bool truncate) {
    std::vector<UINT8> forms(OtherForms.Span().begin(), OtherForms.Span().end());
    // The offset counts from the package header, and the bytes replace an opcode's first two: the
    // opcode itself, then its length in the low 7 bits with the scope bit 0x80 on top.
    std::copy(bytes.begin(), bytes.end(), forms.begin() + static_cast<std::ptrdiff_t>(at));
    if (truncate) forms.resize(forms.size() - 2);  // the END of the form set is gone
    // The header holds the length in 24 bits and the package type above them. It is written again
    // after a truncation, so that the package fails for its open scope and not for a wrong length.
    const UINT32 length = static_cast<UINT32>(forms.size()) | UINT32{EFI_HII_PACKAGE_FORMS} << 24;
    std::memcpy(forms.data(), &length, 4);
    return forms;
  };
  // The 4 is the package header. These offsets hold as long as the form set, its first form and
  // the one-of directly follow one another.
  const UINTN form = 4 + sizeof(EFI_IFR_FORM_SET);
  const UINTN oneOf = form + sizeof(EFI_IFR_FORM);
  const std::vector<UINT8> packages[] = {
      broken(oneOf, {EFI_IFR_ONE_OF_OP, 0x80}, false),         // length 0
      broken(oneOf, {EFI_IFR_ONE_OF_OP, 0x80 | 10}, false),    // shorter than its fields
      broken(oneOf, {EFI_IFR_ONE_OF_OP, 0x80 | 0x7F}, false),  // past the package's end
      broken(0, {}, true),                                     // a scope that never closes
  };
  const FormsDriver good = PublishForms(BoardList());
  UINT8 serial = 0;
  for (const auto& forms : packages) {
    EFI_GUID guid = OTHER_LIST;
    // The last GUID byte runs from 1 to 4, which gives each broken package a list GUID of its own.
    guid.Data4[7] = ++serial;
    PublishForms(PackageList(guid, forms));
  }
  ASSERT_EQ(BuildSetupData(), EFI_SUCCESS);
  EXPECT_NE(FindPage(0x401, good.Hii), nullptr);
  EXPECT_EQ(FindPage(1), nullptr);
  EXPECT_EQ(FormSetCount, 2u) << "only the board's form set and the root";

  // BuildSetupData succeeds even though it drops bad form sets, so the parser is called directly
  // to see the error it returns.
  FORM_SET_RECORD record;
  record.FormsPackage = PoolBuffer::CopyOf(ByteView(packages[1].data(), packages[1].size()));
  EXPECT_EQ(ParseFormsPackage(record), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace forms_test
