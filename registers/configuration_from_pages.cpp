/*
 * Reads the Setting page's words (limited and reshown) first, then forces F6 to the caller's
 * choice and reads the option mask, returning both as one configuration.
 */
#include "registers/configuration_from_pages.h"

#include "registers/register_option_view.h"
#include "registers/setting_page.h"

DetectorConfiguration ReadDetectorConfiguration(CSetting& setting, RegisterOptionView& options,
                                                OptionF6 f6)
{
    DetectorConfiguration configuration;
    configuration.words = setting.ReadRegisterWords();
    configuration.option =
        f6 == OptionF6::Set ? options.ReadOptionSetF6() : options.ReadOptionClearF6();
    return configuration;
}
