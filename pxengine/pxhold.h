// Engine handles that are released on every path: a record buffer, or a
// further handle of a table (opened on the primary index by default).
#pragma once

#include "pxengine/pxengine.h"

class PXRecordBuffer {
public:
    explicit PXRecordBuffer(TABLEHANDLE th) : status_(PXRecBufOpen(th, &rh_)) {}
    ~PXRecordBuffer() {
        if (status_ == PXSUCCESS) PXRecBufClose(rh_);
    }
    PXRecordBuffer(const PXRecordBuffer&) = delete;
    PXRecordBuffer& operator=(const PXRecordBuffer&) = delete;
    PXCODE Status() const { return status_; }
    RECORDHANDLE Handle() const { return rh_; }

private:
    RECORDHANDLE rh_ = 0;
    PXCODE status_;
};

class PXTableHandle {
public:
    explicit PXTableHandle(const char* path, int indexId = 0, int saveEveryChange = 0)
        : status_(PXTblOpen(path, &th_, indexId, saveEveryChange)) {}
    ~PXTableHandle() {
        if (status_ == PXSUCCESS) PXTblClose(th_);
    }
    PXTableHandle(const PXTableHandle&) = delete;
    PXTableHandle& operator=(const PXTableHandle&) = delete;
    PXCODE Status() const { return status_; }
    TABLEHANDLE Handle() const { return th_; }

private:
    TABLEHANDLE th_ = 0;
    PXCODE status_;
};
