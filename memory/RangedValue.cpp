/*
 * Gives a bounded integer its single write rule, which init also follows.
 */
#include "memory/RangedValue.h"

void RangedValue::init(int minimum, int maximum, int initial)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_initial = initial;
    // The bounds must be stored first: on a null record, init(1, 5, 3) would otherwise have 3
    // refused by 0..0.
    setValue(initial);
}

bool RangedValue::setValue(int value)
{
    if (value == m_value || !inRange(value))
        return false;
    m_value = value;
    return true;
}
