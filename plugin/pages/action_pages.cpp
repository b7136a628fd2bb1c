#include "pages/action_pages.h"

namespace rx4 {

const ui::CRuntimeClass CPage6PropPage::kRuntimeClass{"CPage6PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage6PropPage>};
CPage6PropPage::CPage6PropPage() : CPropertyPage(205, 205) {}

const ui::CRuntimeClass CPage7PropPage::kRuntimeClass{"CPage7PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage7PropPage>};
CPage7PropPage::CPage7PropPage() : CPropertyPage(206, 206) {}

const ui::CRuntimeClass CPage8PropPage::kRuntimeClass{"CPage8PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage8PropPage>};
CPage8PropPage::CPage8PropPage() : CPropertyPage(207, 207) {}

}  // namespace rx4
