#include "xray_generator/generator_channel.h"

GeneratorChannel::GeneratorChannel(std::uint16_t port, int timeoutMs)
    : m_client(timeoutMs), m_port(port)
{
    qRegisterMetaType<vd::DetectorState>();
}

bool GeneratorChannel::connected()
{
    // A connection the channel closed may have been to a detector that has
    // since been restarted: connecting again in ensureConnected gives the
    // beam back.
    if (m_client.isConnected() && m_client.closedByChannel())
        m_client.close();
    return m_client.isConnected();
}

bool GeneratorChannel::ensureConnected()
{
    if (connected())
        return true;
    bool ok = m_client.connect(m_port);
    // A new connection may lead to a new detector, which starts with the
    // phantom and the default dose rate: give it the beam asked for.
    if (ok && m_scene)
        ok = m_client.setScene(*m_scene);
    if (ok && m_doseRate)
        ok = m_client.setDoseRate(*m_doseRate);
    if (!ok) {
        const QString reason = QString::fromStdString(m_client.lastError());
        if (m_client.isConnected())
            emit commandFailed(tr("Scene and dose rate"), reason);
        else
            emit stateUnavailable(reason);
    }
    return m_client.isConnected();
}

void GeneratorChannel::poll()
{
    if (!ensureConnected())
        return;
    if (const std::optional<vd::DetectorState> state = m_client.state())
        emit stateRead(*state);
    else
        emit stateUnavailable(QString::fromStdString(m_client.lastError()));
}

void GeneratorChannel::finish(const QString& what, bool ok, bool keptForReconnect)
{
    if (ok)
        emit commandDone();
    else if (keptForReconnect && !m_client.isConnected())
        emit stateUnavailable(QString::fromStdString(m_client.lastError()));
    else
        emit commandFailed(what, QString::fromStdString(m_client.lastError()));
}

void GeneratorChannel::setScene(vd::Scene scene)
{
    m_scene = scene;
    if (connected())
        finish(tr("Scene"), m_client.setScene(scene), true);
    else if (ensureConnected()) // which sets the scene
        emit commandDone();
}

void GeneratorChannel::setDoseRate(double aduPerMs)
{
    m_doseRate = vd::roundDoseRate(aduPerMs);
    if (connected())
        finish(tr("Dose rate"), m_client.setDoseRate(*m_doseRate), true);
    else if (ensureConnected()) // which sets the dose rate
        emit commandDone();
}

void GeneratorChannel::armFault(vd::Fault fault, int stallMs)
{
    if (ensureConnected())
        finish(tr("Fault"), m_client.armFault(fault, stallMs), false);
    else
        emit commandFailed(tr("Fault"), QString::fromStdString(m_client.lastError()));
}

void GeneratorChannel::dropConsole()
{
    if (ensureConnected())
        finish(tr("Drop connection"), m_client.dropConsole(), false);
    else
        emit commandFailed(tr("Drop connection"), QString::fromStdString(m_client.lastError()));
}
