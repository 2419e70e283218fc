// Writes forms packages, so that forms read like forms and not like byte arrays:
//
//   constexpr auto Forms = BuildFormsPackage<4096>([](IfrBuilder& ifr) {  // Forms.Span() is the package
//     ifr.FormSet(FORM_SET_GUID, STR_TITLE, STR_HELP);
//     ifr.VarStore(SETUP_GUID, 1, sizeof(SETUP_VARIABLE), "Setup");
//     ifr.Form(0x401, STR_MAIN);
//     ifr.OneOf({STR_DELAY, STR_DELAY_HELP, 0x10, 1, 71}, EFI_IFR_TYPE_NUM_SIZE_8);
//     ifr.Option(STR_FIVE, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 5);
//     ifr.End();  // one-of
//     ifr.End();  // form
//     ifr.End();  // form set
//   });
//
// Everything is constexpr, so a board's forms are bytes in its image, on firmware and on the host alike.
// Calls that open a scope are closed with End(). A builder that runs out of room, or is closed more often
// than opened, reports Failed() and yields no package.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "uefi/ifr.h"

// The header fields of a question.
struct IFR_QUESTION {
  EFI_STRING_ID Prompt = 0;
  EFI_STRING_ID Help = 0;
  UINT16 QuestionId = 0;
  UINT16 VarStoreId = 0;
  UINT16 VarOffset = 0;
  UINT8 Flags = 0;
};

class IfrBuilder {
 public:
  constexpr explicit IfrBuilder(std::span<UINT8> out) : out_(out) { Reserve(4); }

  // The package: its header now holds its length. Empty when the builder failed or a scope is open.
  constexpr std::span<const UINT8> Package() {
    if (failed_ || depth_ != 0) return {};
    const UINT32 length = static_cast<UINT32>(size_);
    out_[0] = static_cast<UINT8>(length);
    out_[1] = static_cast<UINT8>(length >> 8);
    out_[2] = static_cast<UINT8>(length >> 16);
    out_[3] = EFI_HII_PACKAGE_FORMS;
    return out_.first(size_);
  }
  constexpr UINTN Size() const { return size_; }
  constexpr bool Failed() const { return failed_ || depth_ != 0; }

  // Structure

  constexpr IfrBuilder& FormSet(const EFI_GUID& guid, EFI_STRING_ID title, EFI_STRING_ID help) {
    Open(EFI_IFR_FORM_SET_OP, true);
    Guid(guid);
    U16(title);
    U16(help);
    U8(0);  // no class GUIDs
    return Close();
  }
  constexpr IfrBuilder& Form(UINT16 formId, EFI_STRING_ID title) {
    Open(EFI_IFR_FORM_OP, true);
    U16(formId);
    U16(title);
    return Close();
  }
  // A FORM_MAP with one method.
  constexpr IfrBuilder& FormMap(UINT16 formId, EFI_STRING_ID methodTitle, const EFI_GUID& method) {
    Open(EFI_IFR_FORM_MAP_OP, true);
    U16(formId);
    U16(methodTitle);
    Guid(method);
    return Close();
  }
  // The class (3) or subclass (4) of a form set, as a GUID opcode with an extended opcode.
  constexpr IfrBuilder& ClassGuid(const EFI_GUID& guid, UINT8 extendedOpcode, UINT16 value) {
    Open(EFI_IFR_GUID_OP, false);
    Guid(guid);
    U8(extendedOpcode);
    U16(value);
    return Close();
  }
  // A GUID opcode that carries nothing but its GUID, such as a marker.
  constexpr IfrBuilder& GuidMarker(const EFI_GUID& guid) {
    Open(EFI_IFR_GUID_OP, false);
    Guid(guid);
    return Close();
  }
  constexpr IfrBuilder& DefaultStore(EFI_STRING_ID name, UINT16 defaultId) {
    Open(EFI_IFR_DEFAULTSTORE_OP, false);
    U16(name);
    U16(defaultId);
    return Close();
  }
  constexpr IfrBuilder& VarStore(const EFI_GUID& guid, UINT16 varStoreId, UINT16 size,
                                 std::string_view name) {
    Open(EFI_IFR_VARSTORE_OP, false);
    Guid(guid);
    U16(varStoreId);
    U16(size);
    Ascii(name);
    return Close();
  }
  constexpr IfrBuilder& VarStoreEfi(UINT16 varStoreId, const EFI_GUID& guid, UINT32 attributes, UINT16 size,
                                    std::string_view name) {
    Open(EFI_IFR_VARSTORE_EFI_OP, false);
    U16(varStoreId);
    Guid(guid);
    U32(attributes);
    U16(size);
    Ascii(name);
    return Close();
  }
  constexpr IfrBuilder& VarStoreNameValue(UINT16 varStoreId, const EFI_GUID& guid) {
    Open(EFI_IFR_VARSTORE_NAME_VALUE_OP, false);
    U16(varStoreId);
    Guid(guid);
    return Close();
  }
  constexpr IfrBuilder& End() {
    if (depth_ == 0) failed_ = true;
    --depth_;
    Open(EFI_IFR_END_OP, false);
    return Close();
  }

  // Statements

  constexpr IfrBuilder& Subtitle(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, bool scope = false) {
    Open(EFI_IFR_SUBTITLE_OP, scope);
    U16(prompt);
    U16(help);
    U8(0);
    return Close();
  }
  constexpr IfrBuilder& Text(EFI_STRING_ID prompt, EFI_STRING_ID help = 0, EFI_STRING_ID textTwo = 0) {
    Open(EFI_IFR_TEXT_OP, false);
    U16(prompt);
    U16(help);
    U16(textTwo);
    return Close();
  }
  constexpr IfrBuilder& ResetButton(EFI_STRING_ID prompt, EFI_STRING_ID help, UINT16 defaultId) {
    Open(EFI_IFR_RESET_BUTTON_OP, false);
    U16(prompt);
    U16(help);
    U16(defaultId);
    return Close();
  }
  constexpr IfrBuilder& Locked() { return Simple(EFI_IFR_LOCKED_OP); }
  constexpr IfrBuilder& ModalTag() { return Simple(EFI_IFR_MODAL_TAG_OP); }

  // Questions. Those with a scope (options, defaults, refresh) are closed with End().

  // ONE_OF: the size is the type of its options (NUM_SIZE_8 to NUM_SIZE_64).
  constexpr IfrBuilder& OneOf(const IFR_QUESTION& question, UINT8 sizeType, bool scope = true) {
    return Ranged(EFI_IFR_ONE_OF_OP, question, sizeType, 0, 0, 0, scope);
  }
  constexpr IfrBuilder& Numeric(const IFR_QUESTION& question, UINT8 sizeType, UINT64 minimum, UINT64 maximum,
                                UINT64 step, bool scope = false) {
    return Ranged(EFI_IFR_NUMERIC_OP, question, sizeType, minimum, maximum, step, scope);
  }
  constexpr IfrBuilder& CheckBox(const IFR_QUESTION& question, UINT8 flags = 0, bool scope = false) {
    Question(EFI_IFR_CHECKBOX_OP, question, scope);
    U8(flags);
    return Close();
  }
  constexpr IfrBuilder& Password(const IFR_QUESTION& question, UINT16 minSize, UINT16 maxSize,
                                 bool scope = false) {
    Question(EFI_IFR_PASSWORD_OP, question, scope);
    U16(minSize);
    U16(maxSize);
    return Close();
  }
  constexpr IfrBuilder& String(const IFR_QUESTION& question, UINT8 minSize, UINT8 maxSize,
                               bool scope = false) {
    Question(EFI_IFR_STRING_OP, question, scope);
    U8(minSize);
    U8(maxSize);
    U8(0);
    return Close();
  }
  constexpr IfrBuilder& OrderedList(const IFR_QUESTION& question, UINT8 maxContainers, bool scope = true) {
    Question(EFI_IFR_ORDERED_LIST_OP, question, scope);
    U8(maxContainers);
    U8(0);
    return Close();
  }
  // DATE or TIME; the flags say where the value lives (QF_DATE_STORAGE_...).
  constexpr IfrBuilder& Date(const IFR_QUESTION& question, UINT8 flags = 0, bool scope = false) {
    Question(EFI_IFR_DATE_OP, question, scope);
    U8(flags);
    return Close();
  }
  constexpr IfrBuilder& Time(const IFR_QUESTION& question, UINT8 flags = 0, bool scope = false) {
    Question(EFI_IFR_TIME_OP, question, scope);
    U8(flags);
    return Close();
  }
  constexpr IfrBuilder& Action(const IFR_QUESTION& question, EFI_STRING_ID config = 0, bool scope = false) {
    Question(EFI_IFR_ACTION_OP, question, scope);
    U16(config);
    return Close();
  }
  // REF to a form of the same form set; REF2 focuses a question there, REF3 names another form set.
  constexpr IfrBuilder& Ref(const IFR_QUESTION& question, UINT16 formId, bool scope = false) {
    Question(EFI_IFR_REF_OP, question, scope);
    U16(formId);
    return Close();
  }
  constexpr IfrBuilder& Ref2(const IFR_QUESTION& question, UINT16 formId, UINT16 focus) {
    Question(EFI_IFR_REF_OP, question, false);
    U16(formId);
    U16(focus);
    return Close();
  }
  constexpr IfrBuilder& Ref3(const IFR_QUESTION& question, UINT16 formId, UINT16 focus,
                             const EFI_GUID& formSet) {
    Question(EFI_IFR_REF_OP, question, false);
    U16(formId);
    U16(focus);
    Guid(formSet);
    return Close();
  }

  // What questions hold

  constexpr IfrBuilder& Option(EFI_STRING_ID text, UINT8 flags, UINT8 type, UINT64 value) {
    Open(EFI_IFR_ONE_OF_OPTION_OP, false);
    U16(text);
    U8(flags);
    U8(type);
    Number(value, ValueWidth(type));
    return Close();
  }
  constexpr IfrBuilder& Default(UINT16 defaultId, UINT8 type, UINT64 value, bool scope = false) {
    Open(EFI_IFR_DEFAULT_OP, scope);
    U16(defaultId);
    U8(type);
    Number(value, ValueWidth(type));
    return Close();
  }
  constexpr IfrBuilder& Refresh(UINT8 seconds) {
    Open(EFI_IFR_REFRESH_OP, false);
    U8(seconds);
    return Close();
  }
  constexpr IfrBuilder& RefreshId(const EFI_GUID& group) {
    Open(EFI_IFR_REFRESH_ID_OP, false);
    Guid(group);
    return Close();
  }
  constexpr IfrBuilder& VarStoreDevice(EFI_STRING_ID devicePath) {
    Open(EFI_IFR_VARSTORE_DEVICE_OP, false);
    U16(devicePath);
    return Close();
  }

  // Conditionals and checks, closed with End()

  constexpr IfrBuilder& SuppressIf() { return Scoped(EFI_IFR_SUPPRESS_IF_OP); }
  constexpr IfrBuilder& GrayOutIf() { return Scoped(EFI_IFR_GRAY_OUT_IF_OP); }
  constexpr IfrBuilder& DisableIf() { return Scoped(EFI_IFR_DISABLE_IF_OP); }
  constexpr IfrBuilder& InconsistentIf(EFI_STRING_ID error) {
    return Check(EFI_IFR_INCONSISTENT_IF_OP, error);
  }
  constexpr IfrBuilder& NoSubmitIf(EFI_STRING_ID error) { return Check(EFI_IFR_NO_SUBMIT_IF_OP, error); }
  constexpr IfrBuilder& Value() { return Scoped(EFI_IFR_VALUE_OP); }
  constexpr IfrBuilder& Rule(UINT8 ruleId) {
    Open(EFI_IFR_RULE_OP, true);
    U8(ruleId);
    return Close();
  }

  // Expressions, in postfix order

  constexpr IfrBuilder& EqIdVal(UINT16 questionId, UINT16 value) {
    Open(EFI_IFR_EQ_ID_VAL_OP, false);
    U16(questionId);
    U16(value);
    return Close();
  }
  constexpr IfrBuilder& EqIdId(UINT16 first, UINT16 second) {
    Open(EFI_IFR_EQ_ID_ID_OP, false);
    U16(first);
    U16(second);
    return Close();
  }
  constexpr IfrBuilder& EqIdValList(UINT16 questionId, std::span<const UINT16> values) {
    Open(EFI_IFR_EQ_ID_VAL_LIST_OP, false);
    U16(questionId);
    U16(static_cast<UINT16>(values.size()));
    for (const UINT16 value : values) U16(value);
    return Close();
  }
  constexpr IfrBuilder& QuestionRef(UINT16 questionId) {
    Open(EFI_IFR_QUESTION_REF1_OP, false);
    U16(questionId);
    return Close();
  }
  constexpr IfrBuilder& RuleRef(UINT8 ruleId) { return WithByte(EFI_IFR_RULE_REF_OP, ruleId); }
  constexpr IfrBuilder& StringRef(EFI_STRING_ID id) {
    Open(EFI_IFR_STRING_REF1_OP, false);
    U16(id);
    return Close();
  }
  constexpr IfrBuilder& Uint8(UINT8 value) { return Constant(EFI_IFR_UINT8_OP, value, 1); }
  constexpr IfrBuilder& Uint16(UINT16 value) { return Constant(EFI_IFR_UINT16_OP, value, 2); }
  constexpr IfrBuilder& Uint32(UINT32 value) { return Constant(EFI_IFR_UINT32_OP, value, 4); }
  constexpr IfrBuilder& Uint64(UINT64 value) { return Constant(EFI_IFR_UINT64_OP, value, 8); }
  constexpr IfrBuilder& ToString(UINT8 format) { return WithByte(EFI_IFR_TO_STRING_OP, format); }
  constexpr IfrBuilder& Find(UINT8 format) { return WithByte(EFI_IFR_FIND_OP, format); }
  constexpr IfrBuilder& Span(UINT8 flags) { return WithByte(EFI_IFR_SPAN_OP, flags); }
  constexpr IfrBuilder& Get(UINT16 varStoreId, UINT16 offset, UINT8 type) {
    return Storage(EFI_IFR_GET_OP, varStoreId, offset, type);
  }
  constexpr IfrBuilder& Set(UINT16 varStoreId, UINT16 offset, UINT8 type) {
    return Storage(EFI_IFR_SET_OP, varStoreId, offset, type);
  }
  // Any opcode that is its header alone: TRUE, AND, ADD, THIS, END of a MAP... With a scope for MAP, READ,
  // WRITE.
  constexpr IfrBuilder& Op(UINT8 opcode, bool scope = false) {
    Open(opcode, scope);
    return Close();
  }
  // Any opcode, with the bytes behind its header.
  constexpr IfrBuilder& Raw(UINT8 opcode, std::span<const UINT8> body, bool scope = false) {
    Open(opcode, scope);
    for (const UINT8 byte : body) U8(byte);
    return Close();
  }

 private:
  static constexpr UINTN ValueWidth(UINT8 type) {
    switch (type) {
      case EFI_IFR_TYPE_NUM_SIZE_8:
      case EFI_IFR_TYPE_BOOLEAN: return 1;
      case EFI_IFR_TYPE_NUM_SIZE_16:
      case EFI_IFR_TYPE_STRING: return 2;
      case EFI_IFR_TYPE_TIME: return 3;
      case EFI_IFR_TYPE_NUM_SIZE_32:
      case EFI_IFR_TYPE_DATE: return 4;
      case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
      default: return 0;
    }
  }

  constexpr void Reserve(UINTN count) {
    if (size_ + count > out_.size()) {
      failed_ = true;
      return;
    }
    for (UINTN i = 0; i < count; ++i) out_[size_ + i] = 0;
    size_ += count;
  }
  constexpr void U8(UINT8 value) {
    if (size_ >= out_.size()) {
      failed_ = true;
      return;
    }
    out_[size_++] = value;
  }
  constexpr void Number(UINT64 value, UINTN width) {
    for (UINTN i = 0; i < width; ++i) U8(static_cast<UINT8>(value >> (8 * i)));
  }
  constexpr void U16(UINT16 value) { Number(value, 2); }
  constexpr void U32(UINT32 value) { Number(value, 4); }
  constexpr void Guid(const EFI_GUID& guid) {
    U32(guid.Data1);
    U16(guid.Data2);
    U16(guid.Data3);
    for (const UINT8 byte : guid.Data4) U8(byte);
  }
  constexpr void Ascii(std::string_view text) {
    for (const char c : text) U8(static_cast<UINT8>(c));
    U8(0);
  }

  // An opcode is written header first; Close() fills in its length.
  constexpr void Open(UINT8 opcode, bool scope) {
    start_ = size_;
    scope_ = scope;
    U8(opcode);
    U8(0);
  }
  constexpr IfrBuilder& Close() {
    const UINTN length = size_ - start_;
    if (failed_ || length > 0x7F) {
      failed_ = true;
      return *this;
    }
    out_[start_ + 1] = static_cast<UINT8>(length | (scope_ ? 0x80 : 0));
    if (scope_) ++depth_;
    return *this;
  }

  constexpr void Question(UINT8 opcode, const IFR_QUESTION& question, bool scope) {
    Open(opcode, scope);
    U16(question.Prompt);
    U16(question.Help);
    U16(question.QuestionId);
    U16(question.VarStoreId);
    U16(question.VarOffset);
    U8(question.Flags);
  }
  constexpr IfrBuilder& Ranged(UINT8 opcode, const IFR_QUESTION& question, UINT8 sizeType, UINT64 minimum,
                               UINT64 maximum, UINT64 step, bool scope) {
    Question(opcode, question, scope);
    U8(sizeType & EFI_IFR_NUMERIC_SIZE);
    const UINTN width = UINTN{1} << (sizeType & EFI_IFR_NUMERIC_SIZE);
    Number(minimum, width);
    Number(maximum, width);
    Number(step, width);
    return Close();
  }
  constexpr IfrBuilder& Simple(UINT8 opcode) {
    Open(opcode, false);
    return Close();
  }
  constexpr IfrBuilder& Scoped(UINT8 opcode) {
    Open(opcode, true);
    return Close();
  }
  constexpr IfrBuilder& Check(UINT8 opcode, EFI_STRING_ID error) {
    Open(opcode, true);
    U16(error);
    return Close();
  }
  constexpr IfrBuilder& WithByte(UINT8 opcode, UINT8 value) {
    Open(opcode, false);
    U8(value);
    return Close();
  }
  constexpr IfrBuilder& Constant(UINT8 opcode, UINT64 value, UINTN width) {
    Open(opcode, false);
    Number(value, width);
    return Close();
  }
  constexpr IfrBuilder& Storage(UINT8 opcode, UINT16 varStoreId, UINT16 offset, UINT8 type) {
    Open(opcode, false);
    U16(varStoreId);
    U16(offset);
    U8(type);
    return Close();
  }

  std::span<UINT8> out_;
  UINTN size_ = 0;
  UINTN start_ = 0;
  INTN depth_ = 0;
  bool scope_ = false;
  bool failed_ = false;
};

// A package built into room of a fixed capacity, and the size it came to (0 when it failed).
template <UINTN Capacity>
struct HII_PACKAGE_BYTES {
  std::array<UINT8, Capacity> Bytes{};
  UINTN Size = 0;
  constexpr std::span<const UINT8> Span() const { return {Bytes.data(), Size}; }
};

template <UINTN Capacity, class Describe>
constexpr HII_PACKAGE_BYTES<Capacity> BuildFormsPackage(Describe describe) {
  HII_PACKAGE_BYTES<Capacity> package;
  IfrBuilder ifr(package.Bytes);
  describe(ifr);
  package.Size = ifr.Package().size();
  return package;
}

// A string package of one language: the strings take the ids 1, 2, 3... in their order, and the first
// names the language.
template <UINTN Capacity>
constexpr HII_PACKAGE_BYTES<Capacity> BuildStringPackage(std::string_view language,
                                                         std::initializer_list<std::u16string_view> strings) {
  HII_PACKAGE_BYTES<Capacity> package;
  UINTN at = 0;
  bool fits = true;
  const auto put = [&](UINT64 value, UINTN width) {
    for (UINTN i = 0; i < width; ++i) {
      if (at >= Capacity) {
        fits = false;
        return;
      }
      package.Bytes[at++] = i < 8 ? static_cast<UINT8>(value >> (8 * i)) : 0;
    }
  };
  const UINTN headerSize = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) + language.size() + 1;
  put(0, 4);  // the package header, below
  put(headerSize, 4);
  put(headerSize, 4);  // the string blocks follow the header
  put(0, 32);          // language window
  put(1, 2);           // the language's name is string 1
  for (const char c : language) put(static_cast<UINT8>(c), 1);
  put(0, 1);
  for (const std::u16string_view text : strings) {
    put(EFI_HII_SIBT_STRING_UCS2, 1);
    for (const CHAR16 c : text) put(c, 2);
    put(0, 2);
  }
  put(EFI_HII_SIBT_END, 1);
  if (!fits) return {};
  package.Size = at;
  const UINT32 header = static_cast<UINT32>(at) | UINT32{EFI_HII_PACKAGE_STRINGS} << 24;
  for (UINTN i = 0; i < 4; ++i) package.Bytes[i] = static_cast<UINT8>(header >> (8 * i));
  return package;
}

// Writes a package list of the packages, with its END package, and returns its size. Nothing is written
// when the room is too small; ask with an empty span for the size.
constexpr UINTN WritePackageList(const EFI_GUID& guid, std::initializer_list<std::span<const UINT8>> packages,
                                 std::span<UINT8> out) {
  UINTN size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (const auto& package : packages) size += package.size();
  if (out.size() < size) return size;
  UINTN at = 0;
  const auto put = [&](UINT64 value, UINTN width) {
    for (UINTN i = 0; i < width; ++i) out[at++] = static_cast<UINT8>(value >> (8 * i));
  };
  put(guid.Data1, 4);
  put(guid.Data2, 2);
  put(guid.Data3, 2);
  for (const UINT8 byte : guid.Data4) put(byte, 1);
  put(size, 4);
  for (const auto& package : packages) {
    for (const UINT8 byte : package) out[at++] = byte;
  }
  put(sizeof(EFI_HII_PACKAGE_HEADER) | UINT32{EFI_HII_PACKAGE_END} << 24, 4);
  return size;
}
