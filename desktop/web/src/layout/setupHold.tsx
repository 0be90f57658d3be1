import { createContext, useContext } from 'react';

/**
 * Lets the setup screen keep itself on screen after the account exists, so the
 * "Account Created!" step with the key file stays until the user continues,
 * whatever the shared state's refresh says meanwhile.
 */
export const SetupHoldContext = createContext<(hold: boolean) => void>(() => {});

export const useSetupHold = () => useContext(SetupHoldContext);
