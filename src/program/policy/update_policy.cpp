/*
 * Reads the machine's update policy from an INI file and applies it to the built-in settings.
 * ReadUpdatePolicy first checks who can change the file, then loads it with a size limit and lets
 * PolicyReader fill in the settings. Problems do not stop the reading: they are added to the
 * policy's warnings, and the setting concerned keeps its default. The remaining functions use the
 * finished policy, replacing the server address or giving the words for a mode or ring.
 */
#include "program/policy/update_policy.h"

#include "core/paths.h"
#include "core/url_display.h"
#include "platform/file_system.h"
#include "text/ini_file.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace corvana {

namespace {

const QString kSection = QStringLiteral("updates");

// Why the file may not steer updates; empty when it may. A file that someone other than root
// can change would let that one turn updates off or point them at a server of their own.
QString RefusalOf(const QString& path) {
    struct stat status {};
    // lstat looks at the link and not its target, so a symbolic link fails the regular-file test
    // below even when it points to a file owned by root.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return QStringLiteral("it cannot be read");
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    if (status.st_uid != 0) {
        return QStringLiteral("it is not owned by root");
    }
    // One write bit for group or others is enough to refuse: mode 0644 passes, 0664 does not.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("others than root can write it");
    }
    return {};
}

// Copies the settings of one INI section into the policy. A key that is absent, empty or not
// understood leaves its field as it was, so the defaults of UpdatePolicy hold.
class PolicyReader {
public:
    PolicyReader(const IniFile& ini, UpdatePolicy& policy) : ini_(ini), policy_(policy) {}

    void read() {
        const QString mode = value(QStringLiteral("mode"));
        if (mode == u"on") {
            policy_.mode = PolicyMode::On;
        } else if (mode == u"check-only") {
            policy_.mode = PolicyMode::CheckOnly;
        } else if (mode == u"off") {
            policy_.mode = PolicyMode::Off;
        } else if (!mode.isEmpty()) {
            ignore(QStringLiteral("mode"), mode, QStringLiteral("on, check-only or off"));
        }
        readServer();
        readPin();
        const QString ring = value(QStringLiteral("ring"));
        if (ring == u"early") {
            policy_.ring = RolloutRing::Early;
        } else if (ring == u"late") {
            policy_.ring = RolloutRing::Late;
        } else if (!ring.isEmpty() && ring != u"normal") {
            ignore(QStringLiteral("ring"), ring, QStringLiteral("early, normal or late"));
        }
        const QString metered = value(QStringLiteral("metered"));
        if (metered == u"allow") {
            policy_.meteredAllowed = true;
        } else if (!metered.isEmpty() && metered != u"wait") {
            ignore(QStringLiteral("metered"), metered, QStringLiteral("allow or wait"));
        }
    }

private:
    // Lower-cased so that "Check-Only" is understood as "check-only". The server is read without
    // this, as the path of a URL can depend on letter case.
    QString value(const QString& key) const {
        return ini_.ReadString(kSection, key, QString()).toLower();
    }

    void ignore(const QString& key, const QString& text, const QString& expected) {
        // The four texts are filled in together, so a "%1" inside the file's own text is not
        // replaced in turn.
        policy_.warnings.append(QStringLiteral("the update policy %1: %2 = %3 is not %4; ignored")
                                    .arg(policy_.path, key, text, expected));
    }

    void readServer() {
        const QString text = ini_.ReadString(kSection, QStringLiteral("server"), QString());
        if (text.isEmpty()) {
            return;
        }
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme();
        // A web address needs a host, while a file address has none to require and is left to
        // ServerUrlProblem.
        const bool web = (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
        const bool folder = scheme == u"file" && ServerUrlProblem(text).isEmpty();
        if (!url.isValid() || !url.userInfo().isEmpty() || !(web || folder)) {
            ignore(QStringLiteral("server"), text,
                   QStringLiteral("an http:// or https:// URL or a file:/// folder"));
            return;
        }
        policy_.server = WithoutTrailingDelimiter(text);
    }

    void readPin() {
        const QString text = ini_.ReadString(kSection, QStringLiteral("pin-serial"), QString());
        if (text.isEmpty()) {
            return;
        }
        bool ok = false;
        const qlonglong pin = text.toLongLong(&ok);
        // toLongLong would read "+7" as 7, so the sign is refused separately. A number too large
        // for 64 bits clears ok, and 0 is a valid pin.
        if (!ok || pin < 0 || text.startsWith(u'+')) {
            ignore(QStringLiteral("pin-serial"), text, QStringLiteral("a serial (0 or more)"));
            return;
        }
        policy_.pinSerial = pin;
    }

    const IniFile& ini_;
    UpdatePolicy& policy_;
};

}  // namespace

UpdatePolicy ReadUpdatePolicy(const QString& path) {
    UpdatePolicy policy;
    policy.path = path;
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return policy;  // no policy: updates as built
    }
    // A refused file returns with a warning and before inForce is set, so none of its settings are
    // applied.
    if (const QString refusal = RefusalOf(path); !refusal.isEmpty()) {
        policy.warnings.append(
            QStringLiteral("the update policy %1 is refused: %2").arg(path, refusal));
        return policy;
    }
    // Opened as a record: swapped for a FIFO or a link after the check, it reads as empty.
    const fs::RecordFile file = fs::ReadRecordFile(QFile::encodeName(path), IniFile::MaxBytes);
    const IniFile ini = IniFile::FromBytes(file.read() ? file.bytes : QByteArray());
    policy.inForce = true;
    PolicyReader(ini, policy).read();
    return policy;
}

// Works on its own copy of the settings. The origin changes together with the address, so it names
// the policy file as the source; without a policy server both stay as built.
BuildSettings WithPolicyServer(BuildSettings settings, const UpdatePolicy& policy) {
    if (!policy.server.isEmpty()) {
        settings.serverBaseUrl = policy.server;
        settings.serverBaseOrigin = policy.path + QStringLiteral(": server");
    }
    return settings;
}

QString PolicyWindowNotice(const UpdatePolicy& policy) {
    return policy.mode == PolicyMode::Off
               ? QStringLiteral(
                     "updates are turned off by the machine's policy; Connect still "
                     "checks")
               : QString();
}

// Gives the same words that the reader accepts for mode. On leaves the switch and shares the final
// return with a value outside the enumeration.
QString PolicyModeText(PolicyMode mode) {
    switch (mode) {
        case PolicyMode::CheckOnly:
            return QStringLiteral("check-only");
        case PolicyMode::Off:
            return QStringLiteral("off");
        case PolicyMode::On:
            break;
    }
    return QStringLiteral("on");
}

QString RolloutRingText(RolloutRing ring) {
    switch (ring) {
        case RolloutRing::Early:
            return QStringLiteral("early");
        case RolloutRing::Late:
            return QStringLiteral("late");
        case RolloutRing::Normal:
            break;
    }
    return QStringLiteral("normal");
}

}  // namespace corvana
