#include "pages/calendar_pages.h"

namespace rx4 {

const ui::CRuntimeClass CPage2PropPage::kRuntimeClass{"CPage2PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage2PropPage>};
CPage2PropPage::CPage2PropPage() : CPropertyPage(201, 201) {}

const ui::CRuntimeClass CPage3PropPage::kRuntimeClass{"CPage3PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage3PropPage>};
CPage3PropPage::CPage3PropPage() : CPropertyPage(202, 202) {}

}  // namespace rx4
