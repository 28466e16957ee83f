/*
 * Attaches tooltips to the main window's controls and to those of its acquisition, calibration and
 * setting pages. Each table pairs a control id with UTF-8 text and is applied to the one dialog
 * whose template owns those ids. applyControlTips does one pass per dialog, and each pass only
 * sets tooltip text, so calling it again sets the same tips. The pages must already exist, since
 * each is reached through the window's page accessors.
 */
#include "app/control_tips.h"

#include <QWidget>

#include "app/vela_dlg.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"

namespace {

// One control id and the tip text for it.
struct Tip {
    // Resolved inside the dialog the table is applied to, so it must be an id of that dialog's
    // template and not of another page.
    int id;
    // UTF-8 text, converted with fromUtf8, so characters outside ASCII keep their meaning.
    const char* text;
};

// Sets each listed control's tooltip in table order. If an id appears twice, the later text
// replaces the earlier one, because setToolTip overwrites.
void apply(Dialog& dialog, std::initializer_list<Tip> tips)
{
    // An id the dialog has no control for is skipped without a word. A mistyped id therefore
    // leaves a control without a tip rather than failing.
    for (const Tip& tip : tips)
        if (QWidget* control = dialog.GetDlgItem(tip.id))
            control->setToolTip(QString::fromUtf8(tip.text));
}

} // namespace

// The four calls below are independent: each resolves its own ids in its own dialog, so their
// order does not matter.
void applyControlTips(CVelaDlg& window)
{
    namespace mw = main_window_ids;
    // The main window's own controls, with ids from main_window_ids. A page's id passed here would
    // be looked up among the window's own controls instead, and could name a different control or
    // none.
    apply(window,
          {
              {mw::kIdImageArea,
               "The last image, with the brightness and contrast of the "
               "Calibration page. Double-click it to open the image viewer."},
              {mw::kIdPixelReadout,
               "The pixel under the pointer: its position and its value "
               "in the corrected image."},
              {mw::kIdEventLog,
               "What the console did, newest first: connections, exposures, "
               "files written and every failure."},
              {mw::kIdReadRegister,
               "Read the detector's timing settings back onto the Setting "
               "page."},
              {mw::kIdWriteRegister,
               "Send the timing settings of the Setting page to the "
               "detector."},
              {mw::kIdDefault,
               "Put the factory timing settings on the Setting page (not yet "
               "sent to the detector)."},
              {mw::kIdAdmin,
               "Log in as administrator for the detailed timing and calibration "
               "controls, or back to the ordinary view."},
              {mw::kIdSaveValue, "Keep the current timing settings in a file of your choice."},
              {mw::kIdLoadValue,
               "Bring back this workstation's own timing settings "
               "(C:\\DR_DATA\\Calibration_data\\zelvar.ini)."},
              {mw::kIdQuit, "End the console. Nothing is sent to the detector."},
          });

    namespace acq = acquisition_ids;
    // The acquisition page. Its four rotation buttons each get their own angle, and the file-name
    // tip says the same name is reused for every exposure.
    apply(window.acquisitionPage(),
          {
              {acq::kIdAcquisition,
               "Take an exposure: the detector waits for the X-rays, then "
               "the image is corrected, saved and shown."},
              {acq::kIdGainCorrection,
               "Flat-field correction: evens out the panel's uneven "
               "response with the bright (flat) images of the "
               "Calibration page."},
              {acq::kIdOffsetCorrection,
               "Dark correction: takes off the panel's signal without "
               "X-rays, using the dark image of the Calibration page."},
              {acq::kIdBpmCorrection,
               "Bad pixel correction: fills the panel's defective pixels "
               "from their neighbours, using the bad pixel map."},
              {acq::kIdGFilter,
               "Noise filter: a 3 x 3 median filter, which replaces each pixel "
               "by the middle value of it and its eight neighbours. Removes "
               "specks; very fine detail softens slightly."},
              {acq::kIdRotate0, "Rotate the saved and shown image by 0 degrees."},
              {acq::kIdRotate90, "Rotate the saved and shown image by 90 degrees."},
              {acq::kIdRotate180, "Rotate the saved and shown image by 180 degrees."},
              {acq::kIdRotate270, "Rotate the saved and shown image by 270 degrees."},
              {acq::kIdFileName,
               "The name of the raw image file each exposure is saved as "
               "(the same name is overwritten)."},
              {acq::kIdBrowse, "Choose the folder the raw image files are saved in."},
              {acq::kIdReset, "Reset the detector's electronics."},
              {acq::kIdProgress, "How much of the image has arrived from the detector."},
          });

    namespace cal = calibration_ids;
    // The calibration page. The bright limits are worded as percent relative to neighbours and the
    // dark limits as counts relative to the dark image's middle value. These texts describe units
    // the user must enter, so a change in how the limits are used calls for a change here too.
    apply(window.calibrationPage(),
          {
              {cal::kIdGetBright,
               "Take a bright (flat) image with X-rays and nothing in the "
               "beam. Take one at each dose you use; each exposure is "
               "corrected with the nearest."},
              {cal::kIdGetDark,
               "Take a dark image, without X-rays: the panel's own signal, "
               "taken off every exposure."},
              {cal::kIdDeleteBrightFile, "Delete the selected bright image."},
              {cal::kIdBrightList, "The bright images, named after their signal level."},
              {cal::kIdBpmGenerate,
               "Find the panel's defective pixels from a bright and the "
               "dark image, with the limits beside it, and save the bad "
               "pixel map."},
              {cal::kIdBrightHigh,
               "A pixel more than this many percent brighter than its "
               "neighbours in the bright image counts as defective."},
              {cal::kIdBrightLow,
               "A pixel more than this many percent darker than its "
               "neighbours in the bright image counts as defective."},
              {cal::kIdDarkHigh,
               "A pixel whose dark signal is more than this many counts "
               "above the dark image's middle value counts as defective."},
              {cal::kIdDarkLow,
               "A pixel whose dark signal is more than this many counts "
               "below the dark image's middle value counts as defective."},
              {cal::kIdBrightnessSlider,
               "Brightness of the picture on screen; the saved image "
               "does not change. Applied when you let go."},
              {cal::kIdContrastSlider,
               "Contrast of the picture on screen; the saved image does "
               "not change. Applied when you let go."},
              {cal::kIdSaveBmp,
               "Save the picture as shown on screen as a BMP file (8 bits, "
               "not the full image values)."},
              {cal::kIdDarkAverage,
               "Take several dark images and keep their average: less "
               "noise in every corrected exposure."},
          });

    namespace set = setting_ids;
    // The setting page gets tips for only four of its controls. Any control of that page not
    // listed here keeps whatever tooltip it already had.
    apply(window.settingPage(),
          {
              {set::kIdConnect, "Connect to the detector at the address and port above."},
              {set::kIdDisconnect, "Disconnect from the detector."},
              {set::kIdInitial, "Prepare the detector for exposures after connecting."},
              {set::kIdExposePeriod,
               "How long the detector collects X-rays for each exposure, "
               "in milliseconds."},
          });
}
