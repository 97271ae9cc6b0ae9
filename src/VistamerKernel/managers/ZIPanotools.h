#pragma once
// ZIPanotools: the host's import of a Panorama Tools project for plug-ins.
// The application object answers the interface cast "ZIPanotools" and
// "Interface ZIPanotools (Private)". Slot order is part of the contract.
#include <QString>
#include <QtPlugin>

class ZIPanotools
{
public:
    virtual ~ZIPanotools() = default;
    // Queues an import of the script when the reader accepts it (the option
    // travels in the request); nothing when it refuses it.
    virtual void ImportPanotools(const QString &file, int option) = 0;
};

Q_DECLARE_INTERFACE(ZIPanotools, "Interface ZIPanotools (Private)")
