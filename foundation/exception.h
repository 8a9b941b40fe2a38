// The exception classes of the library: they carry no data, only their type says what went wrong.
#ifndef FLORRIM_FOUNDATION_EXCEPTION_H
#define FLORRIM_FOUNDATION_EXCEPTION_H

// The root of every exception the module raises. Never thrown itself; reports never come from an
// exception's content.
class QUIBException {
public:
    virtual ~QUIBException();
};

#endif
