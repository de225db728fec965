// The enabled state of the main window's commands for the active image: which commands need an
// image at all, and which the active image's state allows.
#pragma once

#include <QStringList>

#include <vector>

namespace vantorel {

class ImageDocument;
class TImageForm;

class CommandStates {
public:
    // Commands that need an image: all disabled while none is open.
    static const QStringList& ImageCommands();

    struct Rule {
        QStringList Names;
        bool Enabled = false;
    };

    // `compressionInterface`: the compression interface is shown (not the correction one).
    CommandStates(const ImageDocument& doc, const TImageForm& form, bool compressionInterface);

    // The enabled state of each command the active image decides, in the order to apply them (a
    // later rule for a command wins).
    const std::vector<Rule>& Enabling() const { return m_rules; }
    // A running job that can be stopped: Stop shows in place of Compress.
    bool Stoppable() const { return m_stoppable; }
    // A result to save, show or compare: the compression's, or the correction's when applied.
    bool ResultReady() const { return m_resultReady; }

private:
    std::vector<Rule> m_rules;
    bool m_stoppable = false;
    bool m_resultReady = false;
};

} // namespace vantorel
