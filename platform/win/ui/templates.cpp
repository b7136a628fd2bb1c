// In-memory dialog templates (DLGTEMPLATE and DLGITEMTEMPLATE) from the resource table's templates.
#include "winapi.h"
// The platform headers after the system's.
#include "ui/resources.h"
#include "windows_internal.h"

namespace ui::detail {

namespace {
// Predefined window classes by ordinal.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;
constexpr DWORD kBsGroupBox = 0x0007, kSsIcon = 0x0003, kCbsHasVScroll = 0x00200000;  // WS_VSCROLL
constexpr DWORD kWsChild = 0x40000000, kWsPopup = 0x80000000u, kWsCaption = 0x00C00000;
constexpr DWORD kVisible = 0x10000000;
// The rows a dropped combo box list shows, and its height in dialog units per row.
constexpr int kComboRows = 8, kComboRowHeight = 9;

class Writer {
  public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    // Template texts are UTF-8, as the framework's window model holds them.
    void Text(const std::string& utf8) {
        for (wchar_t c : win::Utf8ToWide(utf8)) Word(static_cast<WORD>(c));
        Word(0);
    }
    void Ordinal(WORD id) {
        Word(0xFFFF);
        Word(id);
    }
    void AlignDword() {
        if (words_.size() % 2 != 0) Word(0);
    }
    std::vector<DWORD> Take() {
        AlignDword();
        std::vector<DWORD> out(words_.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = words_[2 * i] | (DWORD{words_[2 * i + 1]} << 16);
        return out;
    }

  private:
    std::vector<WORD> words_;
};

WORD WindowClassOf(WindowKind kind) {
    switch (kind) {
        case WindowKind::Edit:
            return kEdit;
        case WindowKind::ComboBox:
            return kComboBox;
        case WindowKind::Static:
        case WindowKind::Icon:
            return kStatic;
        default:
            return kButton;
    }
}

DWORD StyleOf(const ControlTemplate& c) {
    DWORD style = kWsChild | kVisible | c.style;
    switch (c.kind) {
        case WindowKind::GroupBox:
            return style | kBsGroupBox;
        case WindowKind::ComboBox:
            return style | kCbsHasVScroll;
        case WindowKind::Icon:
            return style | kSsIcon;
        default:
            return style;
    }
}
}  // namespace

std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& t, TemplateUse use) {
    Writer w;
    DWORD style = DS_SETFONT | t.style;
    if (use == TemplateUse::Page) {
        style |= kWsChild | DS_CONTROL | DS_3DLOOK;
    } else {
        style |= kWsPopup | kWsCaption | DS_MODALFRAME;
    }
    w.Dword(style);
    w.Dword(0);  // extended style
    w.Word(static_cast<WORD>(t.controls.size()));
    w.Word(static_cast<WORD>(t.rect.x));
    w.Word(static_cast<WORD>(t.rect.y));
    w.Word(static_cast<WORD>(t.rect.cx));
    w.Word(static_cast<WORD>(t.rect.cy));
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(t.caption);
    w.Word(static_cast<WORD>(t.pointSize));
    w.Text(t.font);
    for (const ControlTemplate& c : t.controls) {
        w.AlignDword();
        w.Dword(StyleOf(c));
        w.Dword(0);
        w.Word(static_cast<WORD>(c.rect.x));
        w.Word(static_cast<WORD>(c.rect.y));
        w.Word(static_cast<WORD>(c.rect.cx));
        // A combo box's height in a template includes its dropped list.
        const int cy = c.kind == WindowKind::ComboBox ? c.rect.cy + kComboRows * kComboRowHeight : c.rect.cy;
        w.Word(static_cast<WORD>(cy));
        w.Word(static_cast<WORD>(c.id));  // IDC_STATIC is 0xFFFF
        w.Ordinal(WindowClassOf(c.kind));
        if (c.kind == WindowKind::Icon) {
            w.Ordinal(static_cast<WORD>(std::stoi(c.text)));  // the icon's resource ID
        } else {
            w.Text(c.text);
        }
        w.Word(0);  // no creation data
    }
    return w.Take();
}

void FillComboBoxes(HWND dialog, const DialogTemplate& t) {
    for (const ControlTemplate& c : t.controls) {
        if (c.kind != WindowKind::ComboBox) continue;
        ::HWND combo = ::GetDlgItem(win::ToHwnd(dialog), c.id);
        for (const std::string& item : c.items)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win::Utf8ToWide(item).c_str()));
    }
}

}  // namespace ui::detail
