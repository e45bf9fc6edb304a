// SetupDi* over the machine's device list: device information sets (of
// interface classes or of device setup classes), the hardware-id property,
// device interfaces and their details.
#include "setupapi/setupapi.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "setupapi/devices.h"
#include "setupapi/info_sets.h"
#include "win32/windows.h"

extern "C" const GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

namespace {

using vmk::setupapi::DeviceFunction;
using vmk::setupapi::DeviceInterface;
using vmk::setupapi::ElementOf;
using vmk::setupapi::FindSet;
using vmk::setupapi::InfoSet;
using vmk::setupapi::NodeClass;
using vmk::setupapi::SetElement;
using vmk::setupapi::SetsMutex;

// Formats the GUID as 38 characters of braced, upper-case hex text. This is the form that
// NodeClass returns and that ParseGuid reads back.
std::string GuidText(const GUID& g) {
    char buf[40];
    snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
             g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Compares two GUID texts with ASCII case folding, turning a-z into A-Z. Texts of different
// lengths never match, so braced text never equals unbraced text.
bool SameGuidText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Accepts only text of exactly 38 characters whose 11 hex fields all scan. On failure it returns
// false and leaves *g untouched.
bool ParseGuid(const std::string& s, GUID* g) {
    unsigned d1, d2, d3, b[8];
    if (s.size() != 38 || sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                                 &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    g->Data1 = d1;
    g->Data2 = static_cast<WORD>(d2);
    g->Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; i++) g->Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}

// When the node's class text does not parse, this returns the value-initialized GUID, because
// ParseGuid's failure is ignored.
GUID ClassGuidOf(const SetElement& e) {
    GUID g{};
    ParseGuid(vmk::setupapi::NodeClass(e.node), &g);
    return g;
}

// The map is allocated once and never freed, so it outlives static destruction. On first use it
// registers a machine-reset hook that drops every open set under SetsMutex. Callers must hold
// SetsMutex while touching the map or the sets in it.
std::map<HDEVINFO, std::unique_ptr<InfoSet>>& Sets() {
    static auto* sets = new std::map<HDEVINFO, std::unique_ptr<InfoSet>>();
    static bool registered = [] {
        vmk::machine::RegisterReset([] {
            std::lock_guard<std::mutex> lock(SetsMutex());
            Sets().clear();
        });
        return true;
    }();
    (void)registered;
    return *sets;
}

// A set with no class filter, which is the DIGCF_ALLCLASSES case, accepts every interface.
bool MatchesClass(const InfoSet* set, const DeviceInterface& i) {
    return set->classFilter.empty() || SameGuidText(set->classFilter, i.classGuid);
}

// The element's devInst comes from DevInstOf, so the same device name and function number get the
// same number in every set.
SetElement Element(const vmk::setupapi::UsbDevice& device, const DeviceFunction& f) {
    return {device.name, f.number, f, vmk::setupapi::DevInstOf(device.name, f.number)};
}

// Takes a snapshot of the device list at call time; later changes to the devices do not show in
// the set. In interface mode only functions are added, each one if any of its interfaces matches
// the filter. In setup-class mode, the composite node (when it has hardware IDs) comes first, then
// each function whose node class matches.
HDEVINFO GetClassDevs(const GUID* ClassGuid, bool enumeratorOk, DWORD Flags) {
    vmk::setupapi::EnsureUsbPathOpener();
    // Without DIGCF_ALLCLASSES a class GUID is required, because it becomes the filter text.
    if (ClassGuid == nullptr && !(Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<InfoSet>();
    set->params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_A);
    if (!(Flags & DIGCF_ALLCLASSES)) set->classFilter = GuidText(*ClassGuid);
    const bool interfaces = (Flags & DIGCF_DEVICEINTERFACE) != 0;
    // A non-USB enumerator still gets a valid, empty set and handle rather than an error.
    if (enumeratorOk) {
        for (const auto& device : vmk::setupapi::ListDevices()) {
            if ((Flags & DIGCF_PRESENT) && !device.present) continue;
            // Device setup classes: the composite node, then its functions.
            if (!interfaces && device.composite.hardwareIds && !device.composite.hardwareIds->empty() &&
                (set->classFilter.empty() || SameGuidText(set->classFilter, NodeClass(device.composite))))
                set->elements.push_back(Element(device, device.composite));
            for (const DeviceFunction& f : device.functions) {
                bool has = false;
                if (interfaces)
                    for (const DeviceInterface& i : f.interfaces) has = has || MatchesClass(set.get(), i);
                else
                    has = set->classFilter.empty() || SameGuidText(set->classFilter, NodeClass(f));
                if (has) set->elements.push_back(Element(device, f));
            }
        }
    }
    // The set is filled before the lock is taken, so device listing and DevInstOf run without
    // SetsMutex held. The handle is the set's own address, which stays unique while the set lives.
    std::lock_guard<std::mutex> lock(SetsMutex());
    HDEVINFO h = set.get();
    Sets()[h] = std::move(set);
    SetLastError(ERROR_SUCCESS);
    return h;
}

// ORing each byte with 0x20 folds ASCII case, so "USB", "usb" and "Usb" all match. The length test
// rejects longer enumerators such as "USBPRINT".
bool IsUsbEnumerator(const std::string& e) {
    return e.size() == 3 && (e[0] | 0x20) == 'u' && (e[1] | 0x20) == 's' && (e[2] | 0x20) == 'b';
}

// Copies a property value with the two-call size protocol.
BOOL ReturnProperty(const std::string& bytes, DWORD type, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                    DWORD PropertyBufferSize, PDWORD RequiredSize) {
    // The size and type are reported before any buffer check. A first call with a null buffer and
    // a size of 0 therefore fails with ERROR_INSUFFICIENT_BUFFER but returns RequiredSize, and the
    // second call copies.
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(bytes.size());
    if (PropertyRegDataType) *PropertyRegDataType = type;
    if (PropertyBuffer == nullptr && PropertyBufferSize != 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (PropertyBufferSize < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(PropertyBuffer, bytes.data(), bytes.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

template <typename Char>
BOOL GetProperty(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                 PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                 PDWORD RequiredSize) {
    // The node is copied while the lock is held, so the value below is built unlocked and stays
    // valid even if the set is destroyed meanwhile.
    DeviceFunction f;
    {
        std::lock_guard<std::mutex> lock(SetsMutex());
        InfoSet* set = FindSet(DeviceInfoSet);
        if (set == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        const SetElement* e = ElementOf(set, DeviceInfoData);
        if (e == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        f = e->node;
    }
    std::basic_string<Char> value;
    DWORD type = REG_SZ;
    // Widens each byte to one Char code unit with no charset conversion, then adds one NUL
    // terminator.
    auto append = [&](const std::string& s) {
        for (unsigned char c : s) value.push_back(static_cast<Char>(c));
        value.push_back(Char(0));
    };
    // The hardware IDs form a REG_MULTI_SZ value. For example, "A" and "B" become A\0B\0\0, which
    // is 5 code units: 5 bytes for A and 10 for W.
    if (Property == SPDRP_HARDWAREID) {
        // A node with no hardware-ID list reports ERROR_INVALID_DATA instead of an empty
        // multi-string.
        if (!f.hardwareIds) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        for (const std::string& id : *f.hardwareIds) append(id);
        value.push_back(Char(0));
        type = REG_MULTI_SZ;
    } else if (Property == SPDRP_DEVICEDESC) {
        // An empty function number marks the composite node itself.
        append(f.number.empty()      ? "USB Composite Device"
               : f.role == "printer" ? "USB Printing Support"
                                     : "USB Composite Device Function");
    } else {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Reinterprets the Char array as raw bytes in native order, so the byte count is code units
    // times sizeof(Char).
    std::string bytes(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(Char));
    return ReturnProperty(bytes, type, PropertyRegDataType, PropertyBuffer, PropertyBufferSize, RequiredSize);
}

// Decodes the Reserved value packed by SetupDiEnumDeviceInterfaces. The high 32 bits hold the
// 1-based element, and the low 32 bits hold the index into that element's interfaces.
template <typename Detail, typename Char>
BOOL GetInterfaceDetail(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                        Detail* pDetail, DWORD DetailSize, PDWORD RequiredSize,
                        PSP_DEVINFO_DATA DeviceInfoData) {
    std::string path;
    ULONG_PTR element = 0;
    GUID classGuid{};
    DWORD devInst = 0;
    {
        std::lock_guard<std::mutex> lock(SetsMutex());
        InfoSet* set = FindSet(DeviceInfoSet);
        if (set == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (DeviceInterfaceData == nullptr ||
            DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        element = DeviceInterfaceData->Reserved >> 32;
        ULONG_PTR iface = DeviceInterfaceData->Reserved & 0xFFFFFFFFu;
        // Checking the element before indexing also rejects handles from another set that has
        // fewer elements or interfaces.
        if (element == 0 || element > set->elements.size() ||
            iface >= set->elements[element - 1].node.interfaces.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        path = set->elements[element - 1].node.interfaces[iface].path;
        classGuid = ClassGuidOf(set->elements[element - 1]);
        devInst = set->elements[element - 1].devInst;
    }
    // The required size is the fixed header up to DevicePath plus the path and its NUL. For the W
    // form, a 20-character path needs offsetof(Detail, DevicePath) + 42 bytes.
    const DWORD required =
        static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
    if (RequiredSize) *RequiredSize = required;
    // A null buffer with a size of 0 is the size query and fails with ERROR_INSUFFICIENT_BUFFER. A
    // null buffer with a nonzero size is rejected as an invalid buffer.
    if (pDetail == nullptr) {
        SetLastError(DetailSize != 0 ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must equal sizeof(Detail), the fixed struct size, not the size of the whole buffer
    // given in DetailSize.
    if (pDetail->cbSize != sizeof(Detail)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DetailSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Char* out = pDetail->DevicePath;
    for (size_t i = 0; i < path.size(); i++) out[i] = static_cast<Char>(static_cast<unsigned char>(path[i]));
    out[path.size()] = Char(0);
    // The path has already been written when this check runs, so a bad DeviceInfoData cbSize fails
    // the call with DevicePath filled. Reserved gets the same 1-based index that
    // SetupDiEnumDeviceInfo stores, so ElementOf accepts the result.
    if (DeviceInfoData != nullptr) {
        if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        DeviceInfoData->ClassGuid = classGuid;
        DeviceInfoData->DevInst = devInst;
        DeviceInfoData->Reserved = element;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

namespace vmk::setupapi {

// The mutex is allocated once and never freed, so the reset hook can still lock it late in
// shutdown. It guards the set map and every set's elements.
std::mutex& SetsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// The caller must hold SetsMutex; an unknown handle yields null.
InfoSet* FindSet(HDEVINFO h) {
    auto& sets = Sets();
    auto it = sets.find(h);
    return it == sets.end() ? nullptr : it->second.get();
}

// Reserved holds a 1-based index, so a zeroed SP_DEVINFO_DATA that was never filled by this code
// is rejected.
SetElement* ElementOf(InfoSet* set, PSP_DEVINFO_DATA data) {
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) return nullptr;
    ULONG_PTR i = data->Reserved;
    if (i == 0 || i > set->elements.size()) return nullptr;
    return &set->elements[i - 1];
}

// Only a driver key of at least 39 characters, with '{' first and '\' at index 38, supplies the
// class. Anything else falls back to kUsbSetupClass.
std::string NodeClass(const DeviceFunction& node) {
    // "{GUID}\NNNN": the class key of the installed driver.
    if (node.driver.size() > 38 && node.driver[0] == '{' && node.driver[38] == '\\')
        return UpperAscii(node.driver.substr(0, 38));
    return kUsbSetupClass;
}

namespace {
// This lock is separate from SetsMutex because GetClassDevs calls DevInstOf before it takes
// SetsMutex.
std::mutex g_nodeMutex;
std::map<std::string, DWORD>& NodeNumbers() {
    static auto* numbers = new std::map<std::string, DWORD>();
    return *numbers;
}
} // namespace

size_t OpenDeviceInfoSets() {
    std::lock_guard<std::mutex> lock(SetsMutex());
    return Sets().size();
}

// Numbers are handed out in order of first request: the first new key gets 2, the next 3, and so
// on. The device part of the key is upper-cased but the function number is not. This file's map is
// never cleared, so numbers survive machine resets.
DWORD DevInstOf(const std::string& device, const std::string& number) {
    std::lock_guard<std::mutex> lock(g_nodeMutex);
    auto& numbers = NodeNumbers();
    const std::string key = UpperAscii(device) + "\\" + number;
    auto it = numbers.find(key);
    if (it != numbers.end()) return it->second;
    const DWORD n = static_cast<DWORD>(numbers.size()) + 2; // 1 is the root
    numbers.emplace(key, n);
    return n;
}

// A linear search for the number; the key is split at its first backslash. The device name comes
// back upper-cased, as it is stored.
std::optional<std::pair<std::string, std::string>> NodeOfDevInst(DWORD devInst) {
    std::lock_guard<std::mutex> lock(g_nodeMutex);
    for (const auto& [key, n] : NodeNumbers()) {
        if (n != devInst) continue;
        const size_t at = key.find('\\');
        return std::make_pair(key.substr(0, at), key.substr(at + 1));
    }
    return std::nullopt;
}

} // namespace vmk::setupapi

extern "C" {

// A null enumerator, or one that is USB in any case, lists devices; any other enumerator gives an
// empty set. hwndParent is unused.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags) {
    return GetClassDevs(ClassGuid, Enumerator == nullptr || IsUsbEnumerator(Enumerator), Flags);
}

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags) {
    std::string e;
    if (Enumerator) {
        // Non-ASCII characters become '?', so such an enumerator can never match "usb".
        for (const WCHAR* p = Enumerator; *p; p++) e.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    }
    return GetClassDevs(ClassGuid, Enumerator == nullptr || IsUsbEnumerator(e), Flags);
}

// Callers step MemberIndex up from 0 until ERROR_NO_MORE_ITEMS. Reserved is set to MemberIndex + 1
// so that later calls can find the element through ElementOf.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    InfoSet* set = FindSet(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (MemberIndex >= set->elements.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInfoData->ClassGuid = ClassGuidOf(set->elements[MemberIndex]);
    DeviceInfoData->DevInst = set->elements[MemberIndex].devInst;
    DeviceInfoData->Reserved = MemberIndex + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                       DWORD PropertyBufferSize, PDWORD RequiredSize) {
    return GetProperty<char>(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                             PropertyBufferSize, RequiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                       DWORD PropertyBufferSize, PDWORD RequiredSize) {
    return GetProperty<char16_t>(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                                 PropertyBufferSize, RequiredSize);
}

// MemberIndex counts only the matching interfaces, in element order and then interface order. For
// example, if the first element has 2 matches and the second has 1, index 2 is the second
// element's interface. A DeviceInfoData narrows the search to its one element.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    InfoSet* set = FindSet(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (InterfaceClassGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t first = 0, last = set->elements.size();
    if (DeviceInfoData != nullptr) {
        if (ElementOf(set, DeviceInfoData) == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // ElementOf has already confirmed that Reserved lies between 1 and the element count, so
        // first is in range.
        first = DeviceInfoData->Reserved - 1;
        last = first + 1;
    }
    const std::string wanted = GuidText(*InterfaceClassGuid);
    DWORD n = 0;
    for (size_t e = first; e < last; e++) {
        const auto& interfaces = set->elements[e].node.interfaces;
        for (size_t i = 0; i < interfaces.size(); i++) {
            if (!SameGuidText(interfaces[i].classGuid, wanted)) continue;
            if (n++ != MemberIndex) continue;
            GUID g{};
            ParseGuid(interfaces[i].classGuid, &g);
            DeviceInterfaceData->InterfaceClassGuid = g;
            DeviceInterfaceData->Flags = SPINT_ACTIVE;
            // The element is packed 1-based so that a zero Reserved never decodes as valid in
            // GetInterfaceDetail.
            DeviceInterfaceData->Reserved = (static_cast<ULONG_PTR>(e + 1) << 32) | i;
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    return GetInterfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(
        DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
        RequiredSize, DeviceInfoData);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    return GetInterfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, char16_t>(
        DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
        RequiredSize, DeviceInfoData);
}

// Erasing the entry destroys the set. A second destroy of the same handle fails with
// ERROR_INVALID_HANDLE.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    std::lock_guard<std::mutex> lock(SetsMutex());
    if (Sets().erase(DeviceInfoSet) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // extern "C"
