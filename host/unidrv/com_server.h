// A COM in-process server loaded from the machine as the universal driver
// loads its plug-ins: the library, its two exports and one object of a class.
#pragma once

#include <string>
#include <string_view>

#include "com/objbase.h"

namespace vmk::unidrv {

class ComServer {
public:
    ComServer() = default;
    ComServer(const ComServer&) = delete;
    ComServer& operator=(const ComServer&) = delete;
    // Unloads the library unless its objects are still alive.
    ~ComServer();

    // Loads the library at a Windows path of the machine and makes one object of
    // clsid through its class factory, asked for iid (named iidName in messages).
    // On failure *why says which step failed.
    bool Load(std::string_view windowsPath, REFCLSID clsid, REFIID iid, const char* iidName, void** object,
              std::string* why);

    void* Library() const { return library_; }
    // The library's DllCanUnloadNow (S_FALSE when not loaded).
    HRESULT CanUnloadNow() const { return canUnloadNow_ ? canUnloadNow_() : S_FALSE; }

private:
    using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    using CanUnloadNowFn = HRESULT (*)();
    void* library_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    CanUnloadNowFn canUnloadNow_ = nullptr;
};

} // namespace vmk::unidrv
