#include "platform/services/information_popup.h"

#include <algorithm>

#include "boot/boot_manager.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "uefi/console.h"
#include "uefi/oem/information_popup.h"
#include "ui/input.h"
#include "ui/popup.h"

namespace {

constexpr UINTN CONTENT_WIDTH = 76;  // label and value on one row of an 80-column box
constexpr UINTN SPLIT_WIDTH = 77;
constexpr UINT8 ATTRIBUTE_SCROLLING = EFI_LIGHTGRAY;
constexpr UINT8 POPUP_BACKGROUND_MASK = 0xF0;

constinit UINT64 InformationColumnGap = 2;

// The popup being shown: its values, by shown pair, and whether a key closed it.
struct INFORMATION_POPUP {
  EFI_HII_HANDLE Handle = nullptr;
  PoolArray<EFI_STRING_ID> Values;
  PoolArray<bool> TwoRows;
  UINT64 LabelColumn = 0;  // the value column, relative to the label column
  UINTN RowCount = 0;
  bool Close = false;
  bool Scrolls = false;
};
constinit INFORMATION_POPUP* ShownPopup = nullptr;

constinit INFORMATION_POPUP_PROTOCOL InformationPopupProtocol{ShowInformationPopup};

bool SetupIsRunning() { return PostState == POST_STATE_SETUP; }

EFI_STATUS RunInformationList(INFORMATION_POPUP& info, const PoolArray<POPUP_LIST_ITEM>& items,
                              UINT16 titleId, UINTN content, INPUT_READER* reader);

PoolString StringOf(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  PoolString text = GetHiiString(handle, id);
  return text;
}

UINTN CellsOf(EFI_HII_HANDLE handle, EFI_STRING_ID id) { return DisplayCells(StringOf(handle, id)); }

void DrawScrollBar(const POPUP_LIST& list, UINTN firstVisible, UINTN rows) {
  const UINT64 column = list.Column + list.Width - 2;
  const UINT64 top = list.Row + 1;
  const UINT64 bottom = list.Row + list.Height - 2;
  DrawString(column, top, u"\u25B2", list.Attribute());
  DrawString(column, bottom, u"\u25BC", list.Attribute());
  if (bottom <= top + 1) return;
  const UINT64 track = bottom - top - 1;
  const UINT64 thumb = top + 1 + (rows > 1 ? firstVisible * (track - 1) / (rows - 1) : 0);
  for (UINT64 row = top + 1; row < bottom; ++row)
    DrawString(column, row, row == thumb ? u"\u2588" : u"\u2591", list.Attribute());
}

}  // namespace

void SplitInformationValue(StringView text, UINT16 limit, PoolString& first, PoolString& rest) {
  UINTN at = std::min<UINTN>(limit, text.size());
  for (UINTN k = std::min<UINTN>(limit, text.size() - (text.empty() ? 0 : 1)); k >= 1; --k) {
    if (text[k] == u' ' || text[k] == u'\t' || text[k] == u'\n') {
      at = k;
      break;
    }
  }
  first = DuplicateString(text.substr(0, at));
  rest = DuplicateString(text.substr(at));
}

void MarkInformationRowSelected(void*, UI_OBJECT*, void*) {
  if (ShownPopup) ShownPopup->Close = true;
}

EFI_STATUS DrawInformationPopup(POPUP_LIST* popup) {
  DrawPopupWindow(popup);
  INFORMATION_POPUP& info = *ShownPopup;
  const UINTN inner = popup->Height - 2;
  info.Scrolls = info.RowCount > inner;
  if (info.Scrolls) DrawScrollBar(*popup, popup->FirstVisible, info.RowCount);

  const UINT8 attribute =
      info.Scrolls ? static_cast<UINT8>((popup->Background & POPUP_BACKGROUND_MASK) | ATTRIBUTE_SCROLLING)
                   : popup->Attribute();
  const UINT64 labelColumn = popup->Column + InformationColumnGap;
  const UINT64 valueColumn = labelColumn + info.LabelColumn;
  // Pairs and their second rows from the first visible row on, as far as the box reaches.
  UINTN row = 0;
  UINTN pair = 0;
  for (UINTN skipped = 0; pair < info.Values.size() && skipped < popup->FirstVisible; ++pair)
    skipped += info.TwoRows[pair] ? 2 : 1;
  for (; pair < info.Values.size() && row < inner; ++pair) {
    const UINT64 screenRow = popup->Row + 1 + row;
    DrawString(labelColumn, screenRow, StringOf(info.Handle, popup->Items[pair].StringId), attribute);
    const PoolString value = StringOf(info.Handle, info.Values[pair]);
    const UINTN limit = SPLIT_WIDTH - info.LabelColumn;
    if (!SetupIsRunning() && DisplayCells(value) > limit) {
      PoolString first, rest;
      SplitInformationValue(value, static_cast<UINT16>(limit), first, rest);
      DrawString(valueColumn, screenRow, first, attribute);
      if (++row < inner) DrawString(valueColumn, screenRow + 1, rest, attribute);
    } else {
      DrawString(valueColumn, screenRow, value, attribute);
    }
    ++row;
  }
  const UINT64 firstDirty = popup->Row >= 2 ? popup->Row - 2 : 0;
  MarkRowsDirty(firstDirty, std::min<UINT64>(popup->Row + popup->Height + 3, ScreenRows - 1));
  return EFI_SUCCESS;
}

EFI_STATUS ShowInformationPopup(EFI_HII_HANDLE handle, UINT16 titleId, UINT16* ids, UINT64 idCount) {
  INFORMATION_POPUP info;
  info.Handle = handle ? handle : OWN_HII_PACKAGE;
  const std::span<const UINT16> pairs(ids, ids ? static_cast<UINTN>(idCount & ~UINT64{1}) : 0);

  INPUT_READER* reader = nullptr;
  TRY(CreateInputReader(&reader));
  const ScopeExit destroyReader([&] { DestroyInputReader(reader, true); });

  PoolArray<POPUP_LIST_ITEM> items;
  UINTN labelWidth = 0;
  for (UINTN i = 0; i < pairs.size(); i += 2) {
    if (pairs[i] == 0 || pairs[i + 1] == 0) continue;
    POPUP_LIST_ITEM item{};
    item.StringId = pairs[i];
    if (EFI_ERROR(items.Append(item)) || EFI_ERROR(info.Values.Append(pairs[i + 1])))
      return EFI_OUT_OF_RESOURCES;
    labelWidth = std::max(labelWidth, CellsOf(info.Handle, pairs[i]));
  }
  UINTN valueWidth = 0;
  for (EFI_STRING_ID value : info.Values) {
    UINTN width = CellsOf(info.Handle, value);
    const bool twoRows =
        !SetupIsRunning() && labelWidth < CONTENT_WIDTH && width > CONTENT_WIDTH - labelWidth;
    if (twoRows) width = CONTENT_WIDTH - labelWidth;
    if (EFI_ERROR(info.TwoRows.Append(twoRows))) return EFI_OUT_OF_RESOURCES;
    info.RowCount += twoRows ? 2 : 1;
    valueWidth = std::max(valueWidth, width);
  }
  // Each second row is an empty item, so the list counts it.
  const UINTN labelItems = items.size();
  for (UINTN pair = 0; pair < labelItems; ++pair)
    if (info.TwoRows[pair] && EFI_ERROR(items.Append(POPUP_LIST_ITEM{}))) return EFI_OUT_OF_RESOURCES;
  info.LabelColumn = labelWidth + 1;
  InformationColumnGap = labelWidth + valueWidth >= CONTENT_WIDTH && !SetupIsRunning() ? 1 : 2;

  TRY(RunInformationList(info, items, titleId, labelWidth + valueWidth, reader));
  MarkAllRowsDirty();
  FlushScreen();
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS RunInformationList(INFORMATION_POPUP& info, const PoolArray<POPUP_LIST_ITEM>& items,
                              UINT16 titleId, UINTN content, INPUT_READER* reader) {
  POPUP_LIST* list = nullptr;
  TRY(CreateThrough(PopupListClass, list));
  const ScopeExit destroyList([&] { DestroyAndClear(list); });
  CONTROL_RECORD record{};
  record.HiiHandle = info.Handle;
  record.Flags = CONTROL_FLAG_VALID;
  const POPUP_LIST_PARAMS params = {
      titleId, static_cast<UINT16>(items.size()), items.data(), STR_PRESS_ANY_KEY, &record, 0};
  TRY(list->LoadItems(&params));

  const UINTN legendWidth = GetTokenDisplayWidth(OWN_HII_PACKAGE, STR_PRESS_ANY_KEY);
  const UINTN width = legendWidth < content ? content + 5 : legendWidth + 4;
  list->Width = static_cast<UINT16>(std::min<UINTN>(width, ScreenColumns - 1));
  list->Height = static_cast<UINT16>(info.RowCount <= ScreenRows - 2 ? info.RowCount + 2 : ScreenRows - 2);
  list->FirstVisible = 0;
  list->Selected = 0;
  list->SetNotify(nullptr, MarkInformationRowSelected, nullptr);

  ShownPopup = &info;
  const ScopeExit forget([] { ShownPopup = nullptr; });
  const UINTN inner = list->Height - 2;
  while (!info.Close) {
    DrawInformationPopup(list);
    FlushScreen();
    do {
      reader->Clear();
      reader->Read();
    } while (!reader->HasKey());
    const UINT16 scan = reader->Pending.Key.ScanCode;
    // Up and Down scroll a list taller than the box; in setup, and for every other key, the popup closes.
    if (info.Scrolls && !SetupIsRunning() && (scan == SCAN_UP || scan == SCAN_DOWN)) {
      if (scan == SCAN_UP && list->FirstVisible > 0) --list->FirstVisible;
      if (scan == SCAN_DOWN && list->FirstVisible + inner < info.RowCount) ++list->FirstVisible;
      continue;
    }
    if (scan != SCAN_UP && scan != SCAN_DOWN) list->HandleInput(reader);
    info.Close = true;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS InstallInformationPopupProtocol() { return InstallProtocol(InformationPopupProtocol); }
