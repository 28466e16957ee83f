/*
 * Turns the console's command-line words into LaunchOptions or a one-line error, and supplies the
 * usage text shown with that error. parseLaunchOptions walks the arguments once. It splits
 * "--opt=VALUE", takes values through a local lambda, and checks hosts, ports and user actions
 * with the helpers in the anonymous namespace. The first bad option ends the walk. Combinations of
 * options are checked only after the walk, so a bad option is reported before any conflict between
 * options.
 */
#include "app/launch_options.h"

#include <cstdlib>

namespace {

// Four decimal fields of 0..255; "localhost" reads as 127.0.0.1.
std::optional<std::string> dottedQuad(const std::string& host)
{
    // "localhost" is the only name accepted; any other name fails the digit check below.
    if (host == "localhost")
        return std::string("127.0.0.1");
    int fields = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        std::string field =
            host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (field.empty() || field.size() > 3
            || field.find_first_not_of("0123456789") != std::string::npos
            || std::atoi(field.c_str()) > 255)
            return std::nullopt;
        ++fields;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (fields != 4)
        return std::nullopt;
    // The host comes back exactly as written, not reformatted.
    return host;
}

std::optional<int> portNumber(const std::string& text)
{
    if (text.empty() || text.size() > 5
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = std::atoi(text.c_str());
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<UserCommand::Action> userAction(const std::string& text)
{
    // Matching is exact and case-sensitive, so "Add" is not an action.
    if (text == "add")
        return UserCommand::Action::Add;
    if (text == "disable")
        return UserCommand::Action::Disable;
    if (text == "enable")
        return UserCommand::Action::Enable;
    if (text == "passwd")
        return UserCommand::Action::Passwd;
    return std::nullopt;
}

} // namespace

std::string launchUsage()
{
    return "Usage: vela [--drive-c DIR] [--detector HOST[:PORT]] [--virtual-detector] [--help]\n"
           "       vela [--drive-c DIR] --set-admin-password\n"
           "       vela [--drive-c DIR] --user add NAME --role radiographer|administrator|service\n"
           "       vela [--drive-c DIR] --user disable|enable|passwd NAME\n"
           "       vela --version\n"
           "\n"
           "  --drive-c DIR           the folder that stands for drive C: (\"C:\\DR_DATA\" is\n"
           "                          DIR/DR_DATA); default $XDG_DATA_HOME/zelvar-master/drive_c\n"
           "                          or ~/.local/share/zelvar-master/drive_c\n"
           "  --detector HOST[:PORT]  propose this detector (IPv4 address, port) on the Setting\n"
           "                          page instead of 192.168.3.121 and 7000; the console\n"
           "                          connects to it at start\n"
           "  --virtual-detector      start the virtual-detector found beside vela on free\n"
           "                          loopback ports, propose it and open the \"Virtual X-ray\n"
           "                          generator\" window; restarted when it dies, it ends\n"
           "                          with the console\n"
           "  --set-admin-password    set the administrator password in DR_DATA/admin.ini and\n"
           "                          exit: asked twice without echo on a terminal, else one\n"
           "                          line read from standard input; needs no display\n"
           "  --user ACTION NAME      manage the operator accounts in DR_DATA/Accounts.ini and\n"
           "                          exit: add (with --role), disable, enable, or passwd;\n"
           "                          passwords are read as --set-admin-password reads them\n"
           "  --version               print the version and build and exit\n"
           "  --help                  show this text\n";
}

// Options may come in any order. A later --drive-c, --detector or --user replaces the earlier
// value, and flags only set a bool.
LaunchParse parseLaunchOptions(const std::vector<std::string>& arguments)
{
    LaunchParse parse;
    LaunchOptions& options = parse.options;
    std::optional<OperatorRole> role;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only words starting with "--" are split, and at their first '=', so "--drive-c=/a=b"
        // gives the value "/a=b". A flag written with "=VALUE" keeps its name and leaves the value
        // unused.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Prefers the '=' value. Otherwise it consumes the next argument as it stands, even one
        // beginning with "--", and advances i so the loop skips it. It gives nothing only when the
        // option is the last word.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };

        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--virtual-detector") {
            options.virtualDetector = true;
        } else if (name == "--set-admin-password") {
            options.setAdminPassword = true;
        } else if (name == "--user") {
            // With "--user=add NAME" the action comes from the '=' and the name is still the next
            // word.
            const std::optional<std::string> action = takeValue();
            const std::optional<UserCommand::Action> parsed =
                action ? userAction(*action) : std::nullopt;
            if (!parsed) {
                parse.error = "--user needs add, disable, enable or passwd";
                return parse;
            }
            // The name must be a separate next word that does not start with "--". So "--user add
            // --role service" is refused here rather than taking "--role" as the name.
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
                parse.error = "--user " + *action + " needs an account name";
                return parse;
            }
            // Radiographer is only a placeholder; it is replaced after the walk when --role was
            // given.
            options.user = UserCommand{*parsed, arguments[++i], OperatorRole::Radiographer};
        } else if (name == "--role") {
            const std::optional<std::string> text = takeValue();
            // The role is held apart from the command because --role may come before or after
            // --user; it is matched to the action after the walk.
            role = text ? roleFromName(*text) : std::nullopt;
            if (!role) {
                parse.error = "--role needs radiographer, administrator or service";
                return parse;
            }
        } else if (name == "--drive-c") {
            std::optional<std::string> dir = takeValue();
            if (!dir || dir->empty()) {
                parse.error = "--drive-c needs a folder";
                return parse;
            }
            options.driveC = *dir;
        } else if (name == "--detector") {
            std::optional<std::string> target = takeValue();
            if (!target || target->empty()) {
                parse.error = "--detector needs HOST[:PORT]";
                return parse;
            }
            std::string host = *target;
            if (size_t colon = target->rfind(':'); colon != std::string::npos) {
                host = target->substr(0, colon);
                std::optional<int> port = portNumber(target->substr(colon + 1));
                if (!port) {
                    parse.error = "--detector: \"" + target->substr(colon + 1)
                        + "\" is not a port number (1 to 65535)";
                    return parse;
                }
                options.detectorPort = port;
            }
            std::optional<std::string> address = dottedQuad(host);
            if (!address) {
                parse.error =
                    "--detector: \"" + host + "\" is not an IPv4 address such as 192.168.3.121";
                return parse;
            }
            options.detectorAddress = address;
        } else {
            parse.error = "unknown option \"" + arguments[i] + "\"";
            return parse;
        }
    }
    // Conflicts are checked only once every option is known, so their order on the line does not
    // matter.
    if (options.virtualDetector && options.detectorAddress) {
        parse.error = "--detector and --virtual-detector cannot be used together";
        return parse;
    }
    if (options.user) {
        const bool adding = options.user->action == UserCommand::Action::Add;
        // Adding needs a role and every other action forbids one. "--user add bob" alone is
        // refused, and so is "--user passwd bob --role service".
        if (adding != role.has_value()) {
            parse.error = adding ? "--user add needs --role radiographer|administrator|service"
                                 : "--role is only for --user add";
            return parse;
        }
        if (role)
            options.user->role = *role;
        // --drive-c is still allowed with --user. --help and --version are not checked here.
        if (options.setAdminPassword || options.virtualDetector || options.detectorAddress) {
            parse.error = "--user only manages the accounts; it takes no other command or detector";
            return parse;
        }
    } else if (role) {
        parse.error = "--role is only for --user add";
        return parse;
    }
    if (options.setAdminPassword && (options.virtualDetector || options.detectorAddress)) {
        parse.error = "--set-admin-password only sets the password; it takes no detector";
        return parse;
    }
    return parse;
}
