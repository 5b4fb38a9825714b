#pragma once
// The window's SOAP data connection: a non-visual part that the service test
// window carries, configured but never connected. Nothing calls through it.

#include <QObject>
#include <QString>

class TSoapConnection : public QObject {
    Q_OBJECT

public:
    explicit TSoapConnection(QObject* owner = nullptr) : QObject(owner) {}

    // The application server interface it would speak to.
    QString serverInterface() const { return serverInterface_; }
    void setServerInterface(const QString& text) { serverInterface_ = text; }
    // True: calls would go through the server's SOAP adapter.
    bool useSOAPAdapter() const { return useSOAPAdapter_; }
    void setUseSOAPAdapter(bool on) { useSOAPAdapter_ = on; }
    // Where the server would be reached; empty.
    QString url() const { return url_; }
    void setURL(const QString& url) { url_ = url; }
    // Nothing ever connects it.
    bool connected() const { return false; }

private:
    QString serverInterface_;
    bool useSOAPAdapter_ = false;
    QString url_;
};
