/// \file
/// IClientComponent: the application's object that supplies the client's details for a talk-log
/// upload, and ClientInfo, the record it fills.
#pragma once

#include <cstdint>

namespace Orvo {

/// The client's details, as IClientComponent::GetClientInfo fills them (280 bytes). The component
/// forwards only nUserId; the other fields are the application's format and are not read.
struct ClientInfo {
    int32_t nUserId = 0;            ///< forwarded as the first talk-log value
    char szUserName[64] = {};       ///< the user's name (not read by the component)
    char szClientName[64] = {};     ///< the client's name (not read)
    int32_t nReserved1[4] = {};     ///< reserved
    char szClientIp[46] = {};       ///< the client's address (not read)
    char szServerIp[46] = {};       ///< the server's address (not read)
    int32_t nClientType = 0;        ///< the client's type (not read)
    uint8_t bRegistered = 0;        ///< whether the client is registered (not read)
    int32_t nWebPort = 80;          ///< the server's web port (not read)
    int32_t nServerPort = 9000;     ///< the server's port (not read)
    int32_t nReserved2[6] = {};     ///< reserved
};
static_assert(sizeof(ClientInfo) == 280, "ClientInfo is 280 bytes");

/// The application's object that supplies the client's details for a talk-log upload
/// (IVoxlaneComponent::SetClientComponent, UploadTalklog). The component calls only
/// GetClientInfo (the fifteenth virtual, slot 14 on Windows), on the thread that calls
/// UploadTalklog, and forwards only the first field of the record. The other operations are the
/// application's own; the component never calls them, and their defaults return 0 (or "").
/// The component never deletes the object: keep it alive until DetachComponent has returned.
class IClientComponent {
public:
    /// Not called by the component.
    virtual int GetClientState() { return 0; }
    /// Not called by the component.
    virtual int GetUserId() { return 0; }
    /// Not called by the component.
    virtual const char* GetUserName() { return ""; }
    /// Not called by the component.
    virtual const char* GetServerAddress() { return ""; }
    /// Not called by the component.
    virtual int GetServerPort() { return 0; }
    /// Not called by the component.
    virtual int Login() { return 0; }
    /// Not called by the component.
    virtual int Logout() { return 0; }
    /// Not called by the component.
    virtual int KeepAlive() { return 0; }
    /// Not called by the component.
    virtual int GetDeviceList() { return 0; }
    /// Not called by the component.
    virtual int GetDeviceInfo() { return 0; }
    /// Not called by the component.
    virtual int GetRight() { return 0; }
    /// Not called by the component.
    virtual int GetConfig() { return 0; }
    /// Not called by the component.
    virtual int SetConfig() { return 0; }
    /// Not called by the component.
    virtual int ReportEvent() { return 0; }
    /// Fills *pClientInfo before it returns; the result is ignored.
    virtual int GetClientInfo(ClientInfo* pClientInfo) = 0;

protected:
    /// Not for the component to call: the object is the application's.
    virtual ~IClientComponent() = default;
};

}  // namespace Orvo
