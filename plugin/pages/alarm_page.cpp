#include "pages/alarm_page.h"

namespace rx4 {

const ui::CRuntimeClass CPage10PropPage::kRuntimeClass{"CPage10PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage10PropPage>};
CPage10PropPage::CPage10PropPage() : CPropertyPage(209, 209) {}

}  // namespace rx4
