/*
 * Sets the beam for one capture in physical units. It converts the kerma to a dose rate for the
 * given period and refuses an out-of-range rate before connecting. Then, on a client of its own,
 * it selects the physical model, the scene and the dose rate.
 */
#include "xray_generator/physical_beam.h"

#include "control_client.h"
#include "physical_panel.h"

platform::Status setPhysicalBeam(std::uint16_t controlPort, vd::Scene scene, double kermaUGy,
                                 std::int32_t exposurePeriodMs, int timeoutMs)
{
    using platform::Status;
    if (exposurePeriodMs <= 0)
        return Status::failure("the exposure period (EXPPER) is 0: no kerma can be set");
    const double doseRate = vd::doseRateForKerma(kermaUGy, exposurePeriodMs);
    // The negated test also refuses a NaN rate, and a negative kerma's negative rate.
    if (!(doseRate >= 0 && doseRate <= vd::kMaxDoseRate))
        return Status::failure(
            "that kerma needs a dose rate above 1000 ADU per ms at this exposure period");
    vd::ControlClient client(timeoutMs);
    // The calls short-circuit, so the first refused step stops the later ones.
    if (!client.connect(controlPort) || !client.setModel(vd::PanelModel::Physical)
        || !client.setScene(scene) || !client.setDoseRate(doseRate))
        return Status::failure(client.lastError().empty()
                                   ? std::string("the control channel did not answer")
                                   : client.lastError());
    return Status::success();
}
