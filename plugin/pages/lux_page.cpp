#include "pages/lux_page.h"

namespace rx4 {

const ui::CRuntimeClass CPage9PropPage::kRuntimeClass{"CPage9PropPage", &ui::CPropertyPage::kRuntimeClass,
                                            &ui::CreateObjectOf<CPage9PropPage>};
CPage9PropPage::CPage9PropPage() : CPropertyPage(208, 208) {}

}  // namespace rx4
