// Growable array of values with a pluggable allocator.
//
// Elements are held by value and copied by assignment. An array of pointers
// does not own its pointees; the holder calls delete_all() when it does.
// Indices are not checked: callers keep them within 0 .. size() - 1.
#ifndef STRATIV_ARRAY_H
#define STRATIV_ARRAY_H

// Heap allocator for arrays: plain new and delete. Empty, so an array that
// derives from it pays no storage for it.
template <class T>
class allocator_default
{
public:
	static T* alloc() { return new T; }
	static void free(T* p) { delete p; }
	// Value-initialised: class types get their default constructor, plain
	// types (ints, floats, pointers) start as zero rather than garbage.
	static T* alloc_array(int n) { return new T[n](); }
	static void free_array(T* p) { delete[] p; }
};

// A view of consecutive elements [begin, end); what array::all() returns.
template <class T>
class plain_range
{
public:
	plain_range() : m_pBegin(nullptr), m_pEnd(nullptr) {}
	plain_range(T* pBegin, T* pEnd) : m_pBegin(pBegin), m_pEnd(pEnd) {}

	bool empty() const { return m_pBegin >= m_pEnd; }
	int size() const { return (int)(m_pEnd - m_pBegin); }
	T& front() { return *m_pBegin; }
	T& back() { return *(m_pEnd - 1); }
	void pop_front() { m_pBegin++; }
	void pop_back() { m_pEnd--; }
	T* begin() const { return m_pBegin; }
	T* end() const { return m_pEnd; }

private:
	T* m_pBegin;
	T* m_pEnd;
};

template <class T, class ALLOCATOR = allocator_default<T>>
class array : private ALLOCATOR
{
public:
	typedef plain_range<T> range;

	array() { init(); }

	array(const array& other)
	{
		init();
		*this = other;
	}

	~array()
	{
		ALLOCATOR::free_array(list);
		list = nullptr;
	}

	int size() const { return num_elements; }
	// Number of slots currently allocated.
	int capacity() const { return list_size; }

	T& operator[](int i) { return list[i]; }
	const T& operator[](int i) const { return list[i]; }

	T* base_ptr() { return list; }
	const T* base_ptr() const { return list; }

	T* begin() { return list; }
	T* end() { return list + num_elements; }
	const T* begin() const { return list; }
	const T* end() const { return list + num_elements; }

	range all() { return range(list, list + num_elements); }

	// Appends a copy of item and returns its index. The item may be an
	// element of this same array: it is copied before the storage moves.
	int add(const T& item)
	{
		if(num_elements == list_size)
		{
			T copy(item);
			incsize();
			list[num_elements] = copy;
		}
		else
			list[num_elements] = item;
		num_elements++;
		return num_elements - 1;
	}

	// Inserts item before the first element of r (a range over this array);
	// a range starting at the end, or a default range, appends. Returns the
	// index of the new element.
	int insert(const T& item, range r)
	{
		if(r.begin() == nullptr)
			return add(item);
		int index = (int)(r.begin() - list);
		if(index >= num_elements)
			return add(item);
		T copy(item);
		add(list[num_elements - 1]);
		for(int i = num_elements - 2; i > index; i--)
			list[i] = list[i - 1];
		list[index] = copy;
		return index;
	}

	// Reallocates to exactly n slots; the size becomes n (new slots are
	// default-constructed).
	void set_size(int n)
	{
		alloc(n);
		num_elements = n;
	}

	// Makes sure at least n slots exist without changing the size.
	void hint_size(int n)
	{
		if(n > list_size)
			alloc(n);
	}

	// Drops unused slots.
	void optimize()
	{
		if(list_size != num_elements)
			alloc(num_elements);
	}

	// Bytes held by this array (the object and its storage, not pointees).
	int memusage() const { return (int)(sizeof(array) + sizeof(T) * list_size); }

	void clear()
	{
		ALLOCATOR::free_array(list);
		list_size = 1;
		list = ALLOCATOR::alloc_array(list_size);
		num_elements = 0;
	}

	// For arrays of pointers: deletes every non-null pointee, then clear().
	void delete_all()
	{
		for(int i = 0; i < num_elements; i++)
			if(list[i])
				delete list[i];
		clear();
	}

	// Removes element index keeping the order of the rest.
	void remove_index(int index)
	{
		for(int i = index + 1; i < num_elements; i++)
			list[i - 1] = list[i];
		set_size(num_elements - 1);
	}

	// Removes element index by moving the last element into its slot.
	void remove_index_fast(int index)
	{
		list[index] = list[num_elements - 1];
		set_size(num_elements - 1);
	}

	// Removes the first element equal to item; false when there is none.
	bool remove(const T& item)
	{
		for(int i = 0; i < num_elements; i++)
			if(list[i] == item)
			{
				remove_index(i);
				return true;
			}
		return false;
	}

	// As remove(), but does not keep the order.
	bool remove_fast(const T& item)
	{
		for(int i = 0; i < num_elements; i++)
			if(list[i] == item)
			{
				remove_index_fast(i);
				return true;
			}
		return false;
	}

	array& operator=(const array& other)
	{
		if(this == &other)
			return *this;
		set_size(other.size());
		for(int i = 0; i < num_elements; i++)
			list[i] = other.list[i];
		return *this;
	}

protected:
	void init()
	{
		list = nullptr;
		clear();
	}

	// Growth when full: one more slot while the capacity is below 2, else
	// half again, giving capacities 1, 2, 3, 4, 6, 9, 13, 19, 28, ...
	void incsize()
	{
		if(num_elements == list_size)
		{
			if(list_size < 2)
				alloc(list_size + 1);
			else
				alloc(list_size + list_size / 2);
		}
	}

	// The only reallocation path: exactly n slots, the first min(size, n)
	// elements copied over in ascending order.
	void alloc(int n)
	{
		list_size = n;
		T* new_list = ALLOCATOR::alloc_array(list_size);
		int end = num_elements < list_size ? num_elements : list_size;
		for(int i = 0; i < end; i++)
			new_list[i] = list[i];
		ALLOCATOR::free_array(list);
		num_elements = end;
		list = new_list;
	}

	T* list;
	int list_size;
	int num_elements;
};

#endif
