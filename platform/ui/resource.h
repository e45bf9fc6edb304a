// The resource script of the stand-in platform: dialog and menu templates as
// C++ data. A module describes its dialogs and menus here and registers them
// once (a static vmk::ui::ResourceRegistration); CreateDialogParam,
// DialogBoxParam and LoadMenu then find them by id, as they would find the
// module's compiled resources on Windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/winuser.h"

namespace vmk::ui {

// One control of a dialog template; geometry in dialog units.
struct ControlTemplate {
    std::string
        className;    // "Button", "Static", "Edit", "ComboBox", "ListBox", "ScrollBar" or a registered class
    std::string text; // UTF-8; for an icon or bitmap static "#<resource id>"
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0; // WS_CHILD is implied
    DWORD exStyle = 0;

    // The same control with style bits added or removed ("NOT WS_VISIBLE").
    ControlTemplate With(DWORD add) const {
        ControlTemplate c = *this;
        c.style |= add;
        return c;
    }
    ControlTemplate Without(DWORD remove) const {
        ControlTemplate c = *this;
        c.style &= ~remove;
        return c;
    }
};

struct DialogTemplate {
    int id = 0;
    std::string caption; // UTF-8
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    DWORD exStyle = 0;
    std::string fontName = "MS Shell Dlg";
    int fontSize = 8;
    std::vector<ControlTemplate> controls;
};

struct MenuItemTemplate {
    std::string text; // UTF-8; empty with MF_SEPARATOR
    UINT id = 0;
    UINT flags = MF_STRING;
    std::vector<MenuItemTemplate> popup; // non-empty: a popup (MF_POPUP implied)
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

// A bitmap resource: the bytes of a BMP file, as a resource script's BITMAP
// statement takes it. LoadBitmap of its id gives a bitmap of that size.
struct BitmapTemplate {
    int id = 0;
    std::vector<unsigned char> bmp;
};

// The resource-script statements, with their usual default styles.
ControlTemplate LText(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate RText(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate CText(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate PushButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate DefPushButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate OwnerDrawButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate AutoCheckBox(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate AutoRadioButton(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate GroupBox(int id, std::string text, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate EditText(int id, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate ComboBox(int id, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate ListBox(int id, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate ScrollBar(int id, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate Icon(int id, int iconId, int x, int y, DWORD style = 0);
ControlTemplate Picture(int id, int bitmapId, int x, int y, int cx, int cy, DWORD style = 0);
ControlTemplate Control(int id, std::string text, std::string className, DWORD style, int x, int y, int cx,
                        int cy, DWORD exStyle = 0);

// Registers templates for a module (nullptr: any module of the process) while
// alive. A lookup prefers the exact module, then the process-wide ones; among
// equal candidates the latest registration wins.
class ResourceRegistration {
public:
    explicit ResourceRegistration(DialogTemplate dialog, HINSTANCE module = nullptr);
    explicit ResourceRegistration(MenuTemplate menu, HINSTANCE module = nullptr);
    explicit ResourceRegistration(BitmapTemplate bitmap, HINSTANCE module = nullptr);
    ~ResourceRegistration();
    ResourceRegistration(const ResourceRegistration&) = delete;
    ResourceRegistration& operator=(const ResourceRegistration&) = delete;

private:
    unsigned long serial_;
};

// Lookups used by the window manager (a copy, or nullopt when absent).
std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE module, int id);
std::optional<MenuTemplate> FindMenuTemplate(HINSTANCE module, int id);
std::optional<BitmapTemplate> FindBitmapTemplate(HINSTANCE module, int id);

} // namespace vmk::ui
