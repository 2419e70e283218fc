#include "ui/controls/text_area.h"

#include "boot/keys.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "ui/page.h"

constinit TEXT_AREA_METHODS TextAreaClass = {
    ControlClassMethods({.Create = CreateTextArea,
                         .Destroy = DestroyTextArea,
                         .Initialize = InitializeTextArea,
                         .Draw = DrawTextArea,
                         .HandleInput = HandleTextAreaInput,
                         .SetNotify = ReturnUnsupported,
                         .SetFocus = ReturnUnsupported,
                         .SetSize = SetTextAreaSize,
                         .MeasureHeight = MeasureTextAreaHeight}),
    SetTextAreaAlignment,
};

namespace {

void ReleaseTextArea(TEXT_AREA& area) { area.BlankLine.Reset(); }

// The lines of a wrapped text, each ended by LF.
template <class Visit>
void ForEachLine(StringView wrapped, Visit visit) {
  UINTN index = 0;
  while (!wrapped.empty()) visit(index++, TakeUntil(wrapped, u'\n'));
}

}  // namespace

PoolString TEXT_AREA::Text() const {
  const EFI_STRING_ID id = GetIfrTitle(Record.Opcode);
  return id == 0 ? PoolString() : GetHiiString(Record.HiiHandle, id);
}

EFI_STATUS CreateTextArea(UI_OBJECT** object) {
  return CreateOfClass<TEXT_AREA>(object, &UiControlClass, TextAreaClass);
}

EFI_STATUS DestroyTextArea(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<TEXT_AREA>(object, freeObject, &UiControlClass, ReleaseTextArea);
}

EFI_STATUS InitializeTextArea(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& area = *static_cast<TEXT_AREA*>(object);
  area.Background = ReadColorScheme()[0];
  area.Foreground = 0;
  area.Alignment = TEXT_ALIGN_LEFT;
  area.FirstVisibleLine = 0;
  area.RefreshCountdown = area.Record.RefreshInterval();
  return EFI_SUCCESS;
}

EFI_STATUS SetTextAreaSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  auto& area = *static_cast<TEXT_AREA*>(control);
  area.Width = width;
  area.Height = height;
  area.BlankLine = MakeBlankLine(width);
  return area.BlankLine ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SetTextAreaAlignment(TEXT_AREA* area, UINT8 alignment) {
  if (alignment > TEXT_ALIGN_RIGHT) return EFI_INVALID_PARAMETER;
  area->Alignment = alignment;
  return EFI_SUCCESS;
}

EFI_STATUS MeasureTextAreaHeight(UI_CONTROL* control, PAGE_FRAME* frame, UINT16* rows) {
  auto& area = *static_cast<TEXT_AREA*>(control);
  if (frame) area.Width = static_cast<UINT16>(frame->Layout.Width - ControlLayout.ControlMargin - 2);
  const PoolString text = area.Text();
  if (!text) return EFI_OUT_OF_RESOURCES;
  UINT16 lines = 0;
  const PoolString wrapped = WrapString(text, area.Width, &lines);
  *rows = lines;
  return EFI_SUCCESS;
}

EFI_STATUS DrawTextArea(UI_OBJECT* object) {
  auto& area = *static_cast<TEXT_AREA*>(object);
  const UINT8 condition = area.Condition();
  if (condition != COND_NORMAL && condition != COND_GRAYED) return EFI_UNSUPPORTED;
  const UINT8 attribute = area.Background | (condition == COND_GRAYED ? EFI_DARKGRAY : area.Foreground);
  for (UINT16 row = 0; row < area.Height && area.BlankLine; ++row) {
    DrawString(area.Column, area.Row + row, area.BlankLine.c_str(), attribute);
  }
  UINT16 lines = 0;
  const PoolString wrapped = WrapString(area.Text(), area.Width, &lines);
  ForEachLine(wrapped.view(), [&](UINTN index, StringView line) {
    if (index < area.FirstVisibleLine || index - area.FirstVisibleLine >= area.Height) return;
    const PoolString text = DuplicateString(line);
    DrawAlignedString(area.Column, area.Column + area.Width, area.Row + index - area.FirstVisibleLine,
                      area.Alignment, text.c_str(), attribute);
  });
  MarkRowsDirty(area.Row, area.Row + area.Height);
  return condition == COND_GRAYED ? CONTROL_DRAWN_GRAYED : EFI_SUCCESS;
}

EFI_STATUS HandleTextAreaInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& area = *static_cast<TEXT_AREA*>(object);
  if (reader->HasTicks()) {
    const UINT8 interval = area.Record.RefreshInterval();
    if (interval == 0 || area.RefreshCountdown == 0) return EFI_UNSUPPORTED;
    if (--area.RefreshCountdown != 0) return EFI_UNSUPPORTED;
    area.RefreshCountdown = interval;
    return EFI_SUCCESS;
  }
  if (!reader->HasKey() || area.FrameType != FRAME_HELP) return EFI_UNSUPPORTED;
  switch (MapKeyToAction(&reader->Pending.Key)) {
    case UI_CMD_HELP_UP:
      if (area.FirstVisibleLine > 0) --area.FirstVisibleLine;
      return EFI_SUCCESS;
    case UI_CMD_HELP_DOWN: {
      UINT16 lines = 0;
      WrapString(area.Text(), area.Width, &lines);
      if (area.FirstVisibleLine + area.Height < lines) ++area.FirstVisibleLine;
      return EFI_SUCCESS;
    }
    default: return EFI_UNSUPPORTED;
  }
}

void ClearTextAreaEdge(TEXT_AREA* area) {
  for (UINT16 row = 0; row < area->Height; ++row) {
    DrawString(area->Column + area->Width, area->Row + row, u" ", area->Attribute());
  }
}
