// The read-only text of several lines: the body of a message box, the subtitles of the setup pages and
// the texts of the title, help, navigation and status frames.
#pragma once

#include "screen/draw.h"
#include "ui/object.h"

// Its text is the title of its SUBTITLE opcode, in the record's package: a real opcode for a subtitle,
// a seven-byte pseudo opcode for frames and message bodies.
struct TEXT_AREA : UI_CONTROL {
  UINT8 Alignment;
  PoolString BlankLine;
  UINT16 FirstVisibleLine;
  UINT8 RefreshCountdown;

  PoolString Text() const;
};

struct TEXT_AREA_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetAlignment)(TEXT_AREA* area, UINT8 alignment);
};
extern constinit TEXT_AREA_METHODS TextAreaClass;

EFI_STATUS CreateTextArea(UI_OBJECT** object);
EFI_STATUS DestroyTextArea(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeTextArea(UI_OBJECT* object, const void* record);
EFI_STATUS DrawTextArea(UI_OBJECT* object);
EFI_STATUS HandleTextAreaInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetTextAreaSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS MeasureTextAreaHeight(UI_CONTROL* control, PAGE_FRAME* frame, UINT16* rows);
EFI_STATUS SetTextAreaAlignment(TEXT_AREA* area, UINT8 alignment);
void ClearTextAreaEdge(TEXT_AREA* area);
