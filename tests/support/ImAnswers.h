#pragma once
// Records every answer an IM SDK gives to the calls handed this object as their callback: "ok",
// "ok <value>", "found [<group ids>]" or "error <code>", in order, with the threads they came on.
// Answers may come from any thread.

#include "platform/V2TIMManager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <mutex>

struct ImAnswers : V2TIMCallback,
                   V2TIMValueCallback<V2TIMString>,
                   V2TIMValueCallback<TXV2TIMGroupInfoVector> {
    mutable std::mutex mutex;
    QStringList items;
    QList<QThread*> threads;

    void add(const QString& item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items << item;
        threads << QThread::currentThread();
    }
    QStringList all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
    void OnSuccess() override { add("ok"); }
    void OnSuccess(const V2TIMString& value) override { add(QStringLiteral("ok ") + value.CString()); }
    void OnSuccess(const TXV2TIMGroupInfoVector& groups) override
    {
        QStringList ids;
        for (size_t i = 0; i < groups.Size(); ++i)
            ids << groups[i].groupID.CString();
        add("found [" + ids.join(',') + "]");
    }
    void OnError(int code, const V2TIMString&) override { add(QStringLiteral("error %1").arg(code)); }
};
