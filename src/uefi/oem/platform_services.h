// Protocols of other platform drivers that the platform services only call. Their insides are the
// platform's; the slots hold what the services rely on.
#pragma once

#include "uefi/base.h"

struct PLATFORM_RESET_PROTOCOL {
  static constexpr EFI_GUID Guid = "F0BBFCA0-684E-48B3-BAE2-6C84B89E5339"_guid;
  // Does not return.
  void (*Reset)(PLATFORM_RESET_PROTOCOL* self, UINT8 resetType);
};

struct IMAGE_START_NOTIFY_PROTOCOL {
  static constexpr EFI_GUID Guid = "A33319B5-8EE1-45E0-8C9F-809F5B0902CC"_guid;
  void (*BeforeImage)();
  void (*AfterImage)();
};

struct PLATFORM_SETTINGS_RECORD {
  UINT32 Setting[3];
  UINT8 Rest[52];  // the platform's own
};

struct PLATFORM_SETTINGS_PROTOCOL {
  static constexpr EFI_GUID Guid = "704EBEA2-5EE6-4898-9659-018B74B44789"_guid;
  EFI_STATUS (*Fill)(PLATFORM_SETTINGS_RECORD* record);
  EFI_STATUS (*Apply)(PLATFORM_SETTINGS_RECORD* record);
};

struct PLATFORM_EVENT_PROTOCOL {
  static constexpr EFI_GUID Guid = "72C26585-43D9-48B6-8656-5317D6739CB6"_guid;
  void* Reserved[2];
  void (*SetupEntered)();
  void (*SettingsSaved)(BOOLEAN saved);
  void (*FirstBootAttempt)();
};

struct TABLE_COPY_PROTOCOL {
  static constexpr EFI_GUID Guid = "01FA319E-C36C-4F19-9D9D-D0290DBEE928"_guid;
  void* Reserved;
  EFI_STATUS (*Copy)(const void* data, UINT64 alignment, UINT64 length, UINT64 flags);
};

struct APPLICATION_LAUNCHER_PROTOCOL {
  static constexpr EFI_GUID Guid = "09745F09-9834-4B6C-9AE4-0DF46F76715A"_guid;
  EFI_STATUS (*PickAndRun)();
};

// Opens and closes the legacy BIOS area; called without an interface pointer.
struct LEGACY_AREA_ACCESS_PROTOCOL {
  static constexpr EFI_GUID Guid = "8E008510-9BB1-457D-9F70-897ABA865DB9"_guid;
  void* Reserved[5];
  EFI_STATUS (*OpenForWriting)(UINT32 start, UINT32 length, UINT32* token1, UINT32* token2);
  EFI_STATUS (*Close)(UINT32 token1, UINT32 token2);
  EFI_STATUS (*GetAddress)(UINT32 which, UINT32* address);
};
