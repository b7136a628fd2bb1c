#include "pages/temperature_page.h"

namespace rx4 {

const ui::CRuntimeClass CPage5PropPage::kRuntimeClass{"CPage5PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage5PropPage>};
CPage5PropPage::CPage5PropPage() : CPropertyPage(204, 204) {}

}  // namespace rx4
