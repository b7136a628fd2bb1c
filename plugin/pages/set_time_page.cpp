#include "pages/set_time_page.h"

namespace rx4 {

const ui::CRuntimeClass CPage4PropPage::kRuntimeClass{"CPage4PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage4PropPage>};
CPage4PropPage::CPage4PropPage() : CPropertyPage(203, 203) {}

}  // namespace rx4
