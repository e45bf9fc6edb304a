// Dialog and menu templates as data: the resource-script statements and the
// process-wide registry that CreateDialogParam and LoadMenu search.
#include "ui/resource.h"

#include <mutex>

namespace vmk::ui {

namespace {

// Builds one control from a statement's class, text, id and geometry; every helper below goes
// through here, so every control template gets WS_CHILD and WS_VISIBLE on top of the style it
// passes.
ControlTemplate Make(std::string cls, std::string text, int id, int x, int y, int cx, int cy, DWORD style) {
    ControlTemplate c;
    c.className = std::move(cls);
    c.text = std::move(text);
    c.id = id;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    // WS_VISIBLE is added for every control, so a hidden control is written as
    // PushButton(...).Without(WS_VISIBLE) on the result, not by leaving it out of style.
    c.style = style | WS_CHILD | WS_VISIBLE;
    return c;
}

// One registered template; exactly one of the three optionals is set, according to the constructor
// that made it.
struct Entry {
    // Unique per registration, so a destructor removes only its own entry even when another
    // registration has the same module and id.
    unsigned long serial;
    // The module the template belongs to; nullptr makes it a process-wide candidate for any
    // module's lookup.
    HINSTANCE module;
    std::optional<DialogTemplate> dialog;
    std::optional<MenuTemplate> menu;
    std::optional<BitmapTemplate> bitmap;
};

// Entries stay in registration order, because they are appended and erase_if keeps the order of
// the rest; Find relies on this to let the latest win.
struct Registry {
    std::mutex mu;
    std::vector<Entry> entries;
    // Starts at 1 and only increases, so serials are not reused while the process runs.
    unsigned long next = 1;
};

// Registrations happen during static initialisation of other modules, so the
// registry must exist before any of them: a function-local static.
Registry& Reg() {
    // Allocated and never deleted, so the registry outlives static destruction and registrations
    // destroyed then still find it.
    static Registry* r = new Registry;
    return *r;
}

// Picks the best entry whose chosen template has this id: an exact module match ranks 2, a
// process-wide entry 1, and another module's entry 0. Callers hold the registry lock.
template <typename Pick> const Entry* Find(HINSTANCE module, int id, Pick pick) {
    const Entry* best = nullptr;
    int bestRank = -1;
    for (const auto& e : Reg().entries) {
        const auto* t = pick(e);
        if (!t || t->id != id) continue;
        // For a lookup with module nullptr, a process-wide entry ranks 2 and any module's entry
        // ranks 0, so such a lookup can match a template of any module.
        const int rank = e.module == module ? 2 : (e.module == nullptr ? 1 : 0);
        // Entries of a different module are dropped only when a specific module was asked for.
        if (rank == 0 && module != nullptr) continue;
        // Using >= lets a later entry of equal rank replace an earlier one; for example, two
        // process-wide dialogs with id 100 resolve to the one registered second.
        if (rank >= bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    return best;
}

} // namespace

ControlTemplate LText(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Static", std::move(text), id, x, y, cx, cy, SS_LEFT | WS_GROUP | style);
}
ControlTemplate RText(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Static", std::move(text), id, x, y, cx, cy, SS_RIGHT | WS_GROUP | style);
}
ControlTemplate CText(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Static", std::move(text), id, x, y, cx, cy, SS_CENTER | WS_GROUP | style);
}
ControlTemplate PushButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_PUSHBUTTON | WS_TABSTOP | style);
}
ControlTemplate DefPushButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_DEFPUSHBUTTON | WS_TABSTOP | style);
}
ControlTemplate OwnerDrawButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_OWNERDRAW | WS_TABSTOP | style);
}
ControlTemplate AutoCheckBox(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_AUTOCHECKBOX | WS_TABSTOP | style);
}
ControlTemplate AutoRadioButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_AUTORADIOBUTTON | style);
}
ControlTemplate GroupBox(int id, std::string text, int x, int y, int cx, int cy, DWORD style) {
    return Make("Button", std::move(text), id, x, y, cx, cy, BS_GROUPBOX | style);
}
ControlTemplate EditText(int id, int x, int y, int cx, int cy, DWORD style) {
    return Make("Edit", "", id, x, y, cx, cy, ES_LEFT | WS_BORDER | WS_TABSTOP | style);
}
ControlTemplate ComboBox(int id, int x, int y, int cx, int cy, DWORD style) {
    // The low two bits select the combo box kind; when both are clear the box becomes CBS_SIMPLE.
    if ((style & 3) == 0) style |= CBS_SIMPLE;
    return Make("ComboBox", "", id, x, y, cx, cy, WS_TABSTOP | style);
}
ControlTemplate ListBox(int id, int x, int y, int cx, int cy, DWORD style) {
    return Make("ListBox", "", id, x, y, cx, cy, LBS_NOTIFY | WS_BORDER | style);
}
ControlTemplate ScrollBar(int id, int x, int y, int cx, int cy, DWORD style) {
    return Make("ScrollBar", "", id, x, y, cx, cy, style);
}
ControlTemplate Icon(int id, int iconId, int x, int y, DWORD style) {
    // The text holds the resource id, so Icon(10, 105, ...) gives text "#105"; a size of 0 by 0 is
    // passed.
    return Make("Static", "#" + std::to_string(iconId), id, x, y, 0, 0, SS_ICON | style);
}
ControlTemplate Picture(int id, int bitmapId, int x, int y, int cx, int cy, DWORD style) {
    return Make("Static", "#" + std::to_string(bitmapId), id, x, y, cx, cy, SS_BITMAP | style);
}
ControlTemplate Control(int id, std::string text, std::string className, DWORD style, int x, int y, int cx,
                        int cy, DWORD exStyle) {
    // The caller's style is used as given, apart from the WS_CHILD and WS_VISIBLE that Make adds.
    ControlTemplate c = Make(std::move(className), std::move(text), id, x, y, cx, cy, style);
    c.exStyle = exStyle;
    return c;
}

ResourceRegistration::ResourceRegistration(DialogTemplate dialog, HINSTANCE module) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    // The serial is taken and the entry appended under the lock, so concurrent registrations get
    // distinct serials.
    serial_ = r.next++;
    r.entries.push_back(Entry{serial_, module, std::move(dialog), std::nullopt, std::nullopt});
}

ResourceRegistration::ResourceRegistration(MenuTemplate menu, HINSTANCE module) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    serial_ = r.next++;
    r.entries.push_back(Entry{serial_, module, std::nullopt, std::move(menu), std::nullopt});
}

ResourceRegistration::ResourceRegistration(BitmapTemplate bitmap, HINSTANCE module) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    serial_ = r.next++;
    r.entries.push_back(Entry{serial_, module, std::nullopt, std::nullopt, std::move(bitmap)});
}

ResourceRegistration::~ResourceRegistration() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    // Removes by serial and not by id, so a registration that shadowed another uncovers it again
    // on destruction.
    std::erase_if(r.entries, [this](const Entry& e) { return e.serial == serial_; });
}

std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE module, int id) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    // The result is copied out while the lock is still held, because Find returns a pointer into
    // the vector, which a registration on another thread could reallocate.
    const Entry* e = Find(module, id, [](const Entry& x) { return x.dialog ? &*x.dialog : nullptr; });
    if (!e) return std::nullopt;
    return e->dialog;
}

std::optional<BitmapTemplate> FindBitmapTemplate(HINSTANCE module, int id) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    const Entry* e = Find(module, id, [](const Entry& x) { return x.bitmap ? &*x.bitmap : nullptr; });
    if (!e) return std::nullopt;
    return e->bitmap;
}

std::optional<MenuTemplate> FindMenuTemplate(HINSTANCE module, int id) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mu);
    const Entry* e = Find(module, id, [](const Entry& x) { return x.menu ? &*x.menu : nullptr; });
    if (!e) return std::nullopt;
    return e->menu;
}

} // namespace vmk::ui
