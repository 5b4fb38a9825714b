#include "servicetest/QuilletPorts.h"

#include "QuilletSettings.h"
#include "desktop/ProgramContext.h"

namespace vindral {

ApplicationPortSource quilletApplicationPorts(ProgramContext& context) {
    return [&context](bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
        const QuilletSettings settings = readQuilletSettings(readSettings(context));
        std::shared_ptr<THTTPRIO> made;
        if (!proxy) {
            made = newProxy(context, settings.application);
            proxy = made.get();
        }
        return GetApplicationPort(settings.application, invRegistry(), remTypeRegistry(), viaWsdl, location, proxy);
    };
}

}  // namespace vindral
