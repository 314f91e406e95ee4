/*
 * Gives TContainer general lookups that walk a temporary iterator, which TArrayBase replaces with
 * direct access to one malloc block. An add asks the subclass for a position through
 * insertPosition, and insertAt then grows the block if it is full, shifts the tail and stores the
 * value. Removing by value finds the position through indexOf and closes the gap. Iterators hold
 * just a container pointer and a position, so they see later changes, and element references point
 * into a block that growing replaces.
 */
#pragma once

// A growable array of plain values with a virtual interface, a growth step and
// an iterator. Elements are stored by value; an array of pointers never frees
// what they point to. Misses return the empty element (a zero T). The
// containers take no locks: their users lock around them.

#include "extension/interfaces/BrannikTypes.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace Brannik {

template <class T> class TIterator;

template <class T> class TContainer {
    // Elements are moved with memcpy and live in malloc memory where no constructor or destructor
    // runs, so T must allow that.
    static_assert(std::is_trivially_copyable<T>::value, "TContainer holds plain values");

public:
    virtual ~TContainer() = default;
    // The caller owns the returned container and must delete it.
    virtual TContainer* newInstance() const = 0;
    virtual int32 count() const { return m_capacity; }
    virtual bool isEmpty() const { return count() == 0; }
    virtual int32 capacity() const { return m_capacity; }
    virtual bool add(const T& value) = 0;
    virtual bool remove(TIterator<T>& iterator) = 0;
    virtual bool remove(const T& value) = 0;
    virtual bool removeAt(int32 index) = 0;
    virtual void removeAll() = 0;
    virtual const T& at(int32 index) const;
    // A miss and a stored zero value look alike in the result; contains tells them apart.
    virtual const T& lookup(const T& value) const;
    virtual bool contains(const T& value) const;
    virtual int32 countOf(const T& value) const;
    virtual TIterator<T>* newIterator() const = 0;

    const T& emptyElement() const { return m_empty; }

protected:
    // Returned by reference on a miss and also written into places that removal vacates.
    T m_empty {};
    int32 m_capacity = 0;
};

template <class T> class TIterator {
public:
    explicit TIterator(const TContainer<T>* container) : m_container(container) {}
    virtual ~TIterator() = default;
    virtual bool done() const = 0;
    virtual const T& next() = 0;
    virtual const T& previous() = 0;
    virtual const T& current() const = 0;
    virtual void first() = 0;
    virtual void last() = 0;

protected:
    const TContainer<T>* m_container;
};

template <class T> class TArrayIterator : public TIterator<T> {
public:
    explicit TArrayIterator(const TContainer<T>* array) : TIterator<T>(array) {}

    // True before the start as well as past the end. The count is read afresh on each call, so
    // elements appended during a walk are visited too.
    bool done() const override { return m_position < 0 || m_position >= this->m_container->count(); }
    const T& next() override
    {
        if (done())
            return this->m_container->emptyElement();
        // Returns the element at the position and then steps, so current() afterwards gives the
        // following element. If the element just returned is removed, the tail moves down one
        // place and the next call skips one.
        return this->m_container->at(m_position++);
    }
    const T& previous() override
    {
        if (done())
            return this->m_container->emptyElement();
        // From position 0 this returns the first element and leaves -1; next() then returns the
        // empty element too, until first() or last() resets the position.
        return this->m_container->at(m_position--);
    }
    const T& current() const override { return this->m_container->at(m_position); }
    void first() override { m_position = 0; }
    // An empty array gives -1, so done() is true at once.
    void last() override { m_position = this->m_container->count() - 1; }
    int32 position() const { return m_position; }

private:
    int32 m_position = 0;
};

template <class T> const T& TContainer<T>::at(int32 index) const
{
    TIterator<T>* iterator = newIterator();
    const T* found = &m_empty;
    // A negative index never matches, so the walk runs to its end and the empty element is
    // returned.
    for (int32 i = 0; !iterator->done(); ++i) {
        const T& element = iterator->next();
        if (i == index) {
            found = &element;
            break;
        }
    }
    delete iterator;
    return *found;
}

template <class T> const T& TContainer<T>::lookup(const T& value) const
{
    TIterator<T>* iterator = newIterator();
    const T* found = &m_empty;
    while (!iterator->done()) {
        const T& element = iterator->next();
        if (element == value) {
            found = &element;
            break;
        }
    }
    delete iterator;
    return *found;
}

template <class T> bool TContainer<T>::contains(const T& value) const
{
    TIterator<T>* iterator = newIterator();
    bool found = false;
    while (!found && !iterator->done())
        found = iterator->next() == value;
    delete iterator;
    return found;
}

template <class T> int32 TContainer<T>::countOf(const T& value) const
{
    TIterator<T>* iterator = newIterator();
    int32 n = 0;
    while (!iterator->done())
        n += iterator->next() == value ? 1 : 0;
    delete iterator;
    return n;
}

template <class T> class TArrayBase : public TContainer<T> {
public:
    // Growth step: 0 never grows, -1 doubles, any other value adds that many
    // places.
    TArrayBase(int32 initialSize, int32 growthStep) : m_growthStep(growthStep)
    {
        if (initialSize > 0) {
            m_storage = static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(initialSize)));
            // If the allocation fails, the capacity stays 0 and the array is simply empty; a later
            // add tries to allocate again unless the growth step is 0.
            if (m_storage)
                this->m_capacity = initialSize;
        }
    }
    ~TArrayBase() override { std::free(m_storage); }

    TArrayBase(const TArrayBase&) = delete;
    TArrayBase& operator=(const TArrayBase&) = delete;

    int32 count() const override { return m_count; }
    bool isEmpty() const override { return m_count == 0; }
    int32 capacity() const override { return this->m_capacity; }
    bool add(const T& value) override { return insertAt(insertPosition(value), value); }
    // Removes by value, not by position: in 5, 7, 5 with the iterator at the last 5, TArray drops
    // the first one.
    bool remove(TIterator<T>& iterator) override { return remove(iterator.current()); }
    bool remove(const T& value) override
    {
        if (m_count == 0)
            return false;
        const int32 index = indexOf(value);
        return index >= 0 && removeAt(index);
    }
    bool removeAt(int32 index) override
    {
        if (index < 0 || index >= m_count)
            return false;
        for (int32 i = index; i < m_count - 1; ++i)
            m_storage[i] = m_storage[i + 1];
        // The last place still holds a duplicate after the shift; it is cleared before the count
        // drops, while m_count - 1 still names it.
        m_storage[m_count - 1] = this->m_empty;
        --m_count;
        return true;
    }
    void removeAll() override
    {
        // The block and its capacity are kept for reuse; resize(0) releases them.
        for (int32 i = 0; i < m_count; ++i)
            m_storage[i] = this->m_empty;
        m_count = 0;
    }
    const T& at(int32 index) const override
    {
        return (index < 0 || index >= m_count) ? this->m_empty : m_storage[index];
    }
    const T& lookup(const T& value) const override
    {
        const int32 index = indexOf(value);
        return index < 0 ? this->m_empty : m_storage[index];
    }
    bool contains(const T& value) const override { return indexOf(value) >= 0; }
    int32 countOf(const T& value) const override
    {
        int32 n = 0;
        for (int32 i = 0; i < m_count; ++i)
            n += m_storage[i] == value ? 1 : 0;
        return n;
    }
    TIterator<T>* newIterator() const override { return new TArrayIterator<T>(this); }
    // The result must lie between 0 and m_count, or insertAt refuses the value; a subclass decides
    // the element order here.
    virtual int32 insertPosition(const T& value) const = 0;
    virtual int32 indexOf(const T& value) const = 0;

    bool insertAt(int32 index, const T& value)
    {
        if (index < 0 || index > m_count)
            return false;
        if (m_count >= this->m_capacity) {
            if (m_growthStep == 0)
                return false;
            int32 newCapacity = 0;
            if (m_growthStep == -1)
                newCapacity = this->m_capacity < 1 ? 10 : this->m_capacity * 2;
            else
                newCapacity = this->m_capacity + m_growthStep;
            // Also stops negative steps other than -1: capacity 10 with step -5 gives 5, which
            // cannot hold the ten elements present.
            if (newCapacity <= m_count || !resize(newCapacity))
                return false;
        }
        // Runs from the end so that no element is overwritten before it has moved: inserting at 1
        // in a, b, c moves c to 3, then b to 2.
        for (int32 i = m_count; i > index; --i)
            m_storage[i] = m_storage[i - 1];
        m_storage[index] = value;
        ++m_count;
        return true;
    }

    bool resize(int32 newCapacity)
    {
        if (newCapacity < 0)
            return false;
        if (newCapacity == 0) {
            removeAll();
            std::free(m_storage);
            m_storage = nullptr;
            this->m_capacity = 0;
            return true;
        }
        T* fresh = static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(newCapacity)));
        if (!fresh)
            return false;
        // Shrinking cuts off the tail, but only once the new block exists, so a failed allocation
        // loses nothing.
        if (newCapacity < m_count)
            m_count = newCapacity;
        // On the first growth there is no old block, and memcpy must not be given a null source.
        if (m_count > 0)
            std::memcpy(static_cast<void*>(fresh), m_storage, sizeof(T) * static_cast<std::size_t>(m_count));
        std::free(m_storage);
        m_storage = fresh;
        this->m_capacity = newCapacity;
        return true;
    }

protected:
    int32 m_growthStep;
    // Never above m_capacity. Places from here up may be uninitialized, so readers check against
    // this count.
    int32 m_count = 0;
    T* m_storage = nullptr;
};

template <class T> class TArray : public TArrayBase<T> {
public:
    explicit TArray(int32 initialSize = 0, int32 growthStep = 10) : TArrayBase<T>(initialSize, growthStep) {}

    // Passes on neither the elements nor this array's growth step.
    TContainer<T>* newInstance() const override { return new TArray<T>(0, 10); }
    int32 insertPosition(const T&) const override { return this->m_count; }
    // A linear search that returns the first match, so with duplicates remove takes the earliest.
    int32 indexOf(const T& value) const override
    {
        for (int32 i = 0; i < this->m_count; ++i) {
            if (this->m_storage[i] == value)
                return i;
        }
        return -1;
    }
};

} // namespace Brannik
