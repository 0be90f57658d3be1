import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../api';

/**
 * Loads what a screen shows when it opens: `load` asks the daemon and `show`
 * takes the answer, unless the screen was left meanwhile; a failure reaches
 * `onError` as its text (`fallback` where it has none). A new `load` (one whose
 * daemon calls changed) loads again. True until the answer or the failure came.
 */
export function useScreenData<T>(
  load: () => Promise<T>,
  show: (data: T) => void,
  onError: (text: string) => void,
  fallback: string,
): boolean {
  const [loading, setLoading] = useState(true);
  const handlers = useRef({ show, onError });
  useEffect(() => {
    handlers.current = { show, onError };
  });

  useEffect(() => {
    let current = true;
    load()
      .then((data) => current && handlers.current.show(data))
      .catch((failure) => current && handlers.current.onError(errorMessage(failure, fallback)))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [load, fallback]);

  return loading;
}
