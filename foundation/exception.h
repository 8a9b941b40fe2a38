// The exception classes of the library: they carry no data, only their type says what went wrong.
#ifndef FLORRIM_FOUNDATION_EXCEPTION_H
#define FLORRIM_FOUNDATION_EXCEPTION_H

class QUIBString;

// The root of every exception the module raises. Never thrown itself.
class QUIBException {
public:
    virtual ~QUIBException();
    // A newly allocated copy, always of this base class whatever the object's own class.
    virtual QUIBException *Clone() const;
    // Always the same constant empty text: reports never come from an exception's content.
    virtual const QUIBString &Description() const;
};

#endif
