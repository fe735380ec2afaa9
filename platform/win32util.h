#pragma once
// Small helpers the Windows side of the platform layer shares (Windows only).

#include <QString>

#include <windows.h>

#include <string>

namespace vorlo::win32 {

// The system's words for a Win32 error code, without the line break it ends with.
QString SystemMessage(DWORD Error);

// Text for the wide-character calls, terminated.
std::wstring Wide(const QString& Text);

// A path for CreateFileW and friends: native separators, and an absolute path
// of any length through the "\\?\" form, which lifts the 260-character limit.
// Device paths ("\\.\COM3", "\\?\usb#...") pass unchanged.
std::wstring LongPath(const QString& Path);

// Owns a handle; closes it on destruction.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE Handle) : FHandle(Handle) { }
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle(THandle&& Other) noexcept : FHandle(Other.Release()) { }
    THandle& operator=(THandle&& Other) noexcept
    {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }

    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        const HANDLE handle = FHandle;
        FHandle = nullptr;
        return handle;
    }
    void Reset(HANDLE Handle = nullptr)
    {
        if (Valid())
            ::CloseHandle(FHandle);
        FHandle = Handle;
    }

private:
    HANDLE FHandle = nullptr;
};

} // namespace vorlo::win32
