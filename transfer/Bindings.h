#pragma once

#include <QString>
#include <QtGlobal>

// What the transfer writes into, without knowing any widget: a text (a label's caption) and a
// progress bar. The window binds real widgets; tests and the command line bind plain objects.
class ICaptionTarget {
public:
    virtual ~ICaptionTarget() = default;
    virtual void setCaption(const QString& text) = 0;
};

class IProgressTarget {
public:
    virtual ~IProgressTarget() = default;
    virtual void setMax(qint64 max) = 0;
    virtual void setPosition(qint64 position) = 0;
};

// Plain in-memory targets, handy for tests and headless use.
class CaptionHolder final : public ICaptionTarget {
public:
    void setCaption(const QString& text) override {
        caption = text;
        ++writes;
    }
    QString caption;
    int writes = 0;
};

class ProgressHolder final : public IProgressTarget {
public:
    void setMax(qint64 m) override { max = m; }
    void setPosition(qint64 p) override { position = p; }
    qint64 max = 100;
    qint64 position = 0;
};
